// The C# binding on a table of the lookup's outcomes, as a WinForms or WPF
// host meets them. Exits 0 when every check held; prints each failure.
using System;
using System.IO;
using System.Text;
using System.Threading;
using Pcbtrans;

internal static class PcbtransTest
{
    private static int failures;

    private static void Check(bool ok, string what)
    {
        if (ok) return;
        ++failures;
        Console.Error.WriteLine("FAILED: " + what);
    }

    private static void Same(Names got, string en, string cn, bool found, string what)
    {
        Check(got.En == en && got.Cn == cn && got.Found == found,
              what + ": got " + got + ", want Names(" + en + ", " + cn + ", " + found + ")");
    }

    private static string Write(string folder, string name, string text)
    {
        string path = Path.Combine(folder, name);
        Directory.CreateDirectory(Path.GetDirectoryName(path));
        File.WriteAllBytes(path, new UTF8Encoding(false).GetBytes(text));
        return path;
    }

    private static T Throws<T>(Func<Names> call, string what) where T : Exception
    {
        try
        {
            Names got = call();
            Check(false, what + ": no exception, got " + got);
        }
        catch (T e)
        {
            return e;
        }
        catch (Exception e)
        {
            Check(false, what + ": " + e.GetType().Name + " instead of " + typeof(T).Name);
        }
        return null;
    }

    // The identity of the packaged assembly: strong-named with the
    // repository's key, versioned as the package.
    private static int CheckPackaged(string version)
    {
        var assembly = typeof(Translator).Assembly;
        var name = assembly.GetName();
        string token = BitConverter.ToString(name.GetPublicKeyToken() ?? new byte[0]).Replace("-", "").ToLowerInvariant();
        Check(token == "6aa49a586c347921", "public key token " + token);
        Check(name.Version == new Version(version + ".0"), "assembly version " + name.Version);
        var file = System.Diagnostics.FileVersionInfo.GetVersionInfo(assembly.Location);
        Check(file.FileVersion == version + ".0", "file version " + file.FileVersion);
        var informational = (System.Reflection.AssemblyInformationalVersionAttribute)Attribute.GetCustomAttribute(
            assembly, typeof(System.Reflection.AssemblyInformationalVersionAttribute));
        Check(informational != null && informational.InformationalVersion == version, "informational version");
        if (failures == 0) Console.WriteLine("the packaged assembly: " + name.FullName);
        return failures == 0 ? 0 : 1;
    }

    private static int Main(string[] args)
    {
        if (args.Length == 2 && args[0] == "packaged") return CheckPackaged(args[1]);
        if (args.Length == 1 && args[0] == "without-library")
        {
            // Run with no native library on the loader's path: the exception names what to ship.
            try
            {
                Translator.Status(0);
                Console.WriteLine("FAILED: the lookup ran without its library");
                return 1;
            }
            catch (DllNotFoundException e)
            {
                bool says = e.Message.Contains("libpcbtrans_c.so,") && e.Message.Contains("Pcbtrans NuGet package") &&
                            e.Message.Contains(Environment.Is64BitProcess ? "64-bit" : "32-bit") &&
                            e.InnerException is DllNotFoundException;
                Console.WriteLine((says ? "" : "FAILED: ") + e.Message);
                return says ? 0 : 1;
            }
        }
        string folder = Path.Combine(Path.GetTempPath(), "pcbtrans-cs-" + Guid.NewGuid().ToString("N"));
        Directory.CreateDirectory(folder);
        string previous = Directory.GetCurrentDirectory();
        Directory.SetCurrentDirectory(folder);  // the debug log goes here
        try
        {
            const string found = "{\"12\": {\"en\": \"Scratch\", \"cn\": \"划伤\"}}";
            Same(Translator.Defect(Write(folder, "found.json", found), 12), "Scratch", "划伤", true, "found");
            Same(Translator.Defect(Write(folder, "partial.json", "{\"12\": {\"en\": \"Scratch\"}}"), 12),
                 "Scratch", "未配置缺陷名", false, "partial");
            Same(Translator.Defect(Write(folder, "检测数据/缺陷名称.json", found), 12), "Scratch", "划伤", true,
                 "a Chinese path");
            Same(Translator.Status(0), "Initial", "初始状态", true, "status 0");
            Same(Translator.Status(5), "Unkonwn", "未知状态码", false, "status 5");
            Same(Translator.Status(int.MinValue), "Unkonwn", "未知状态码", false, "status int.MinValue");

            ParseException empty = Throws<ParseException>(
                () => Translator.Defect(Write(folder, "empty.json", ""), 12), "an empty file");
            if (empty != null) Check(empty.Offset == 1 && empty.Id == 101, "empty file: offset and id");
            ParseException cut = Throws<ParseException>(
                () => Translator.Defect(Write(folder, "cut.json", "{\"12\": {\"en\": \"Scr"), 12), "a cut-off file");
            if (cut != null)
                Check(cut.Offset == 19 && cut.Message.StartsWith("[json.exception.parse_error.101]"),
                      "cut-off file: " + cut.Offset + " " + cut.Message);
            NameTypeException number = Throws<NameTypeException>(
                () => Translator.Defect(Write(folder, "number.json", "{\"12\": {\"en\": \"S\", \"cn\": 5}}"), 12),
                "a number as cn");
            if (number != null)
                Check(number.Id == 302 && number.Message == "[json.exception.type_error.302] type must be string, but is number",
                      "number as cn: " + number.Message);
            string missing = Path.Combine(folder, "missing.json");
            FileOpenException open = Throws<FileOpenException>(() => Translator.Defect(missing, 12), "a missing file");
            if (open != null)
            {
                Check(open.Path == missing && open is PcbtransException && open.OsError == 2, "missing file: path, errno");
                Check(open.InnerException is FileNotFoundException &&
                      ((FileNotFoundException)open.InnerException).FileName == missing, "missing file: the cause");
                FileOpenException back = RoundTrip(open);
                Check(back.Path == missing && back.OsError == 2 && back.Code == 2 && back.Message == open.Message,
                      "missing file: serialised and back");
            }
            string log = File.ReadAllText(Path.Combine(folder, "DebugMessage", "Veldrin.log"), Encoding.UTF8);
            Check(log.TrimEnd('\n').EndsWith("transDefectEnumToString: Open " + missing + " failed!"), "log: " + log);
            FileOpenException isFolder = Throws<FileOpenException>(() => Translator.Defect(folder, 12), "a folder");
            if (isFolder != null)
                Check(isFolder.OsError == 21 && isFolder.InnerException is IOException &&
                      !(isFolder.InnerException is FileNotFoundException), "a folder: errno 21, an IOException");
            ParseException parsed = Throws<ParseException>(() => Translator.Defect(Write(folder, "cut.json", "{"), 12),
                                                           "a file cut short");
            if (parsed != null)
            {
                ParseException back = RoundTrip(parsed);
                Check(back.Offset == parsed.Offset && back.Id == 101 && back.Message == parsed.Message,
                      "parse error: serialised and back");
            }

            // Names are values.
            Names a = Translator.Status(0), b = new Names("Initial", "初始状态", true);
            Check(a == b && a.Equals((object)b) && a.GetHashCode() == b.GetHashCode() && !(a != b),
                  "equal names are equal");
            Check(a != new Names("Initial", "初始状态", false), "names that differ in Found differ");

            // Edited between two calls.
            string edited = Write(folder, "edited.json", found);
            Same(Translator.Defect(edited, 12), "Scratch", "划伤", true, "before the edit");
            Write(folder, "edited.json", "{\"12\": {\"en\": \"Scratch\", \"cn\": \"划痕\"}}");
            Same(Translator.Defect(edited, 12), "Scratch", "划痕", true, "after the edit");

            // Too small a buffer, through the C interface itself.
            int tooSmall = BufferTooSmall();
            Check(tooSmall == 7, "a buffer too small gives code 7, got " + tooSmall);

            // Eight threads at once.
            int wrong = 0;
            Thread[] threads = new Thread[8];
            for (int t = 0; t < threads.Length; ++t)
            {
                threads[t] = new Thread(() =>
                {
                    for (int i = 0; i < 200; ++i)
                    {
                        Names n = i % 2 == 0 ? Translator.Defect(edited, 12) : Translator.Status(2);
                        if (n.En != (i % 2 == 0 ? "Scratch" : "Finished")) Interlocked.Increment(ref wrong);
                    }
                });
                threads[t].Start();
            }
            foreach (Thread t in threads) t.Join();
            Check(wrong == 0, wrong + " wrong answers from 8 threads");
            Check(Translator.Version.Split('.').Length == 3, "version " + Translator.Version);
        }
        finally
        {
            Directory.SetCurrentDirectory(previous);
            Directory.Delete(folder, true);
        }
        Console.WriteLine(failures == 0 ? "all C# checks passed" : failures + " C# checks failed");
        return failures == 0 ? 0 : 1;
    }

    [System.Runtime.InteropServices.DllImport("pcbtrans_c")]
    private static extern int pcbtrans_status_names(int status, out IntPtr names);

    [System.Runtime.InteropServices.DllImport("pcbtrans_c")]
    private static extern int pcbtrans_names_text(IntPtr names, int which, byte[] buffer, UIntPtr capacity,
                                                  out UIntPtr size);

    [System.Runtime.InteropServices.DllImport("pcbtrans_c")]
    private static extern void pcbtrans_names_free(IntPtr names);

    // An exception through the serialisation that crosses AppDomains and remoting.
    private static T RoundTrip<T>(T e) where T : Exception
    {
        var formatter = new System.Runtime.Serialization.Formatters.Binary.BinaryFormatter();
        using (var stream = new MemoryStream())
        {
            formatter.Serialize(stream, e);
            stream.Position = 0;
            return (T)formatter.Deserialize(stream);
        }
    }

    private static int BufferTooSmall()
    {
        IntPtr names;
        pcbtrans_status_names(0, out names);
        UIntPtr size;
        int code = pcbtrans_names_text(names, 0, new byte[4], new UIntPtr(4), out size);
        pcbtrans_names_free(names);
        return code;
    }
}
