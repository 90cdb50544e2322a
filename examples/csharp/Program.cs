// The names of a status code and of a defect type from a naming file.
//   Sample NAMING_FILE TYPE
// Exits 0 when the file names the type, 1 when it does not, 2 when the file
// cannot be read.
using System;
using Pcbtrans;

internal static class Program
{
    private static int Main(string[] args)
    {
        if (args.Length != 2)
        {
            Console.Error.WriteLine("usage: Sample NAMING_FILE TYPE");
            return 2;
        }
        Console.WriteLine("status 0: " + Translator.Status(0));
        try
        {
            Names names = Translator.Defect(args[0], int.Parse(args[1]));
            Console.WriteLine("defect " + args[1] + ": " + names.En + " / " + names.Cn +
                              (names.Found ? "" : " (not in the file)"));
            return names.Found ? 0 : 1;
        }
        catch (PcbtransException e)  // the file missing or unreadable, not JSON, a name that is no string
        {
            Console.Error.WriteLine("cannot use the naming file: " + e.Message);
            return 2;
        }
    }
}
