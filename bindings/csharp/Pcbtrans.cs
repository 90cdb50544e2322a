// English names and Chinese descriptions of AOI status codes and defect
// types, for .NET Framework, .NET and Mono hosts, through the C companion
// library pcbtrans_c (pcbtrans_c.dll beside the exe, with pcbtrans.dll and
// the runtime DLLs of its package; libpcbtrans_c.so on Linux).
//
//     Names names = Translator.Defect(@"C:\aoi\defect_names.json", 12);
//     label.Text = names.Found ? names.Cn : names.Cn + " (" + type + ")";
//
// A name that is not in the file gives Found == false with the fallback
// texts ("Unkonwn", "未配置缺陷名"); a file that cannot be opened throws
// FileOpenException (the library writes its entry to
// DebugMessage/Veldrin.log), a file that is not JSON ParseException, a name
// that is not a string NameTypeException.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Pcbtrans
{
    /// <summary>The English name, the Chinese description, and whether both came from the table or the file.</summary>
    public sealed class Names
    {
        public Names(string en, string cn, bool found)
        {
            En = en;
            Cn = cn;
            Found = found;
        }

        public string En { get; private set; }
        public string Cn { get; private set; }
        public bool Found { get; private set; }

        public override string ToString()
        {
            return "Names(" + En + ", " + Cn + ", " + Found + ")";
        }
    }

    /// <summary>Anything pcbtrans reports; Code is the C library's code.</summary>
    public class PcbtransException : Exception
    {
        public PcbtransException(string message, int code) : base(message)
        {
            Code = code;
        }

        public int Code { get; private set; }
    }

    /// <summary>The naming file could not be opened; the debug log has the entry.</summary>
    public class FileOpenException : PcbtransException
    {
        public FileOpenException(string path) : base("cannot open the naming file " + path, Native.FileNotOpened)
        {
            Path = path;
        }

        public string Path { get; private set; }
    }

    /// <summary>The naming file is not JSON; Message is the JSON library's.</summary>
    public class ParseException : PcbtransException
    {
        public ParseException(string message, long offset, int id) : base(message, Native.ParseError)
        {
            Offset = offset;
            Id = id;
        }

        public long Offset { get; private set; }
        public int Id { get; private set; }
    }

    /// <summary>An "en" or "cn" of the naming file is not a string.</summary>
    public class NameTypeException : PcbtransException
    {
        public NameTypeException(string message, int id) : base(message, Native.NameTypeError)
        {
            Id = id;
        }

        public int Id { get; private set; }
    }

    /// <summary>One lookup's result, freed by the library that made it.</summary>
    internal sealed class NamesHandle : SafeHandle
    {
        public NamesHandle() : base(IntPtr.Zero, true) { }

        public override bool IsInvalid
        {
            get { return handle == IntPtr.Zero; }
        }

        protected override bool ReleaseHandle()
        {
            Native.pcbtrans_names_free(handle);
            return true;
        }
    }

    internal static class Native
    {
        private const string Library = "pcbtrans_c";
        public const int AbiVersion = 1;  // PCBTRANS_C_ABI_VERSION of the header this file follows

        public const int Ok = 0, NotFound = 1, FileNotOpened = 2, ParseError = 3, NameTypeError = 4;
        public const int OutOfMemory = 5, InvalidArgument = 6, BufferTooSmall = 7;
        public const int TextEn = 0, TextCn = 1, TextMessage = 2;

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int pcbtrans_status_names(int status, out NamesHandle names);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int pcbtrans_defect_names(byte[] path, int type, out NamesHandle names);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int pcbtrans_names_text(NamesHandle names, int which, byte[] buffer, UIntPtr capacity,
                                                     out UIntPtr size);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int pcbtrans_names_error_id(NamesHandle names);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern ulong pcbtrans_names_error_offset(NamesHandle names);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void pcbtrans_names_free(IntPtr names);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr pcbtrans_code_text(int code);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr pcbtrans_version();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int pcbtrans_abi_version();

        // A NUL-terminated UTF-8 text of the library's, as a string.
        public static string Utf8(IntPtr text)
        {
            int n = 0;
            while (Marshal.ReadByte(text, n) != 0) ++n;
            byte[] bytes = new byte[n];
            Marshal.Copy(text, bytes, 0, n);
            return Encoding.UTF8.GetString(bytes);
        }
    }

    /// <summary>The lookups. Thread-safe; each call reads the naming file once.</summary>
    public static class Translator
    {
        /// <summary>The names of an inspection status code (-16 ... 4).</summary>
        public static Names Status(int code)
        {
            NamesHandle names;
            int result = Native.pcbtrans_status_names(code, out names);
            return Result(result, names, null);
        }

        /// <summary>The names of a defect type from the naming file at path.</summary>
        public static Names Defect(string path, int type)
        {
            if (path == null) throw new ArgumentNullException("path");
            if (path.IndexOf('\0') >= 0) throw new ArgumentException("a path cannot hold a NUL character", "path");
            byte[] utf8 = Encoding.UTF8.GetBytes(path + "\0");
            NamesHandle names;
            int result = Native.pcbtrans_defect_names(utf8, type, out names);
            return Result(result, names, path);
        }

        /// <summary>The library's version, "1.0.0".</summary>
        public static string Version
        {
            get { return Native.Utf8(Native.pcbtrans_version()); }
        }

        private static string Text(NamesHandle names, int which)
        {
            UIntPtr size;
            Native.pcbtrans_names_text(names, which, null, UIntPtr.Zero, out size);
            byte[] buffer = new byte[(int)size.ToUInt64() + 1];
            int code = Native.pcbtrans_names_text(names, which, buffer, new UIntPtr((ulong)buffer.Length), out size);
            if (code != Native.Ok) throw new PcbtransException(Native.Utf8(Native.pcbtrans_code_text(code)), code);
            return Encoding.UTF8.GetString(buffer, 0, (int)size.ToUInt64());
        }

        private static Names Result(int code, NamesHandle names, string path)
        {
            if (Native.pcbtrans_abi_version() != Native.AbiVersion)
                throw new PcbtransException("pcbtrans_c's interface is version " + Native.pcbtrans_abi_version() +
                                            ", this file's " + Native.AbiVersion, Native.InvalidArgument);
            using (names)
            {
                if (names.IsInvalid)
                {
                    if (code == Native.OutOfMemory) throw new OutOfMemoryException("pcbtrans: out of memory");
                    throw new PcbtransException(Native.Utf8(Native.pcbtrans_code_text(code)), code);
                }
                switch (code)
                {
                    case Native.Ok:
                    case Native.NotFound:
                        return new Names(Text(names, Native.TextEn), Text(names, Native.TextCn), code == Native.Ok);
                    case Native.FileNotOpened:
                        throw new FileOpenException(path);
                    case Native.ParseError:
                        throw new ParseException(Text(names, Native.TextMessage),
                                                 (long)Native.pcbtrans_names_error_offset(names),
                                                 Native.pcbtrans_names_error_id(names));
                    case Native.NameTypeError:
                        throw new NameTypeException(Text(names, Native.TextMessage), Native.pcbtrans_names_error_id(names));
                    default:
                        throw new PcbtransException(Text(names, Native.TextMessage), code);
                }
            }
        }
    }
}
