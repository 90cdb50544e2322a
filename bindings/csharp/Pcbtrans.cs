// English names and Chinese descriptions of AOI status codes and defect
// types, for .NET Framework 4.6.2 and later, .NET 6 and later, and Mono
// hosts, through the C companion library pcbtrans_c (pcbtrans_c.dll beside
// the exe, with pcbtrans.dll, jotbook.dll and the runtime DLLs of its
// package; libpcbtrans_c.so on Linux). The Pcbtrans NuGet package brings
// them all.
//
//     Names names = Translator.Defect(@"C:\aoi\defect_names.json", 6);
//     label.Text = names.Found ? names.Cn : names.Cn + " (" + type + ")";
//
// A name that is not in the file gives Found == false with the fallback
// texts ("Unkonwn", "未配置缺陷名"); a file that cannot be opened or read
// throws FileOpenException, whose InnerException says why as .NET does (a
// FileNotFoundException for a missing file, an IOException otherwise; the
// library writes its entry to DebugMessage/Veldrin.log), a file that is not
// JSON ParseException, a name that is not a string NameTypeException. All
// of them are PcbtransExceptions.
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Runtime.Serialization;
using System.Text;

namespace Pcbtrans
{
    /// <summary>The English name, the Chinese description, and whether both came from the table or the file.
    /// Two Names are equal when their three values are.</summary>
    public struct Names : IEquatable<Names>
    {
        private readonly string en;
        private readonly string cn;
        private readonly bool found;

        /// <summary>Names of the given texts.</summary>
        /// <param name="en">The English name.</param>
        /// <param name="cn">The Chinese description.</param>
        /// <param name="found">Whether both came from the table or the file.</param>
        public Names(string en, string cn, bool found)
        {
            this.en = en;
            this.cn = cn;
            this.found = found;
        }

        /// <summary>The English name, or "Unkonwn".</summary>
        public string En { get { return en; } }

        /// <summary>The Chinese description, or its fallback text.</summary>
        public string Cn { get { return cn; } }

        /// <summary>Whether both texts came from the table or the naming file.</summary>
        public bool Found { get { return found; } }

        /// <summary>Whether the three values are those of <paramref name="other"/>.</summary>
        /// <param name="other">The names to compare with.</param>
        /// <returns>True when equal.</returns>
        public bool Equals(Names other)
        {
            return string.Equals(en, other.en, StringComparison.Ordinal) &&
                   string.Equals(cn, other.cn, StringComparison.Ordinal) && found == other.found;
        }

        /// <summary>Whether <paramref name="obj"/> is Names of the same values.</summary>
        /// <param name="obj">The object to compare with.</param>
        /// <returns>True when equal.</returns>
        public override bool Equals(object obj)
        {
            return obj is Names && Equals((Names)obj);
        }

        /// <summary>A hash of the three values.</summary>
        /// <returns>The hash code.</returns>
        public override int GetHashCode()
        {
            unchecked
            {
                int hash = en == null ? 0 : StringComparer.Ordinal.GetHashCode(en);
                hash = hash * 31 + (cn == null ? 0 : StringComparer.Ordinal.GetHashCode(cn));
                return hash * 31 + (found ? 1 : 0);
            }
        }

        /// <summary>Whether two Names are equal.</summary>
        /// <param name="a">One.</param>
        /// <param name="b">The other.</param>
        /// <returns>True when equal.</returns>
        public static bool operator ==(Names a, Names b) { return a.Equals(b); }

        /// <summary>Whether two Names differ.</summary>
        /// <param name="a">One.</param>
        /// <param name="b">The other.</param>
        /// <returns>True when they differ.</returns>
        public static bool operator !=(Names a, Names b) { return !a.Equals(b); }

        /// <summary>"Names(En, Cn, Found)".</summary>
        /// <returns>The text.</returns>
        public override string ToString()
        {
            return "Names(" + en + ", " + cn + ", " + found + ")";
        }
    }

    /// <summary>Anything pcbtrans reports; Code is the C library's code. The one type to catch.</summary>
    [Serializable]
    public class PcbtransException : Exception
    {
        /// <summary>An exception with no message.</summary>
        public PcbtransException() { }

        /// <summary>An exception with a message.</summary>
        /// <param name="message">The message.</param>
        public PcbtransException(string message) : base(message) { }

        /// <summary>An exception with a message and its cause.</summary>
        /// <param name="message">The message.</param>
        /// <param name="inner">The cause.</param>
        public PcbtransException(string message, Exception inner) : base(message, inner) { }

        /// <summary>An exception with a message and the C library's code.</summary>
        /// <param name="message">The message.</param>
        /// <param name="code">The code of pcbtrans_c.h.</param>
        public PcbtransException(string message, int code) : base(message)
        {
            Code = code;
        }

        /// <summary>An exception with a message, the C library's code and its cause.</summary>
        /// <param name="message">The message.</param>
        /// <param name="code">The code of pcbtrans_c.h.</param>
        /// <param name="inner">The cause.</param>
        public PcbtransException(string message, int code, Exception inner) : base(message, inner)
        {
            Code = code;
        }

        /// <summary>Deserialises an exception.</summary>
        /// <param name="info">The serialised data.</param>
        /// <param name="context">The source.</param>
        protected PcbtransException(SerializationInfo info, StreamingContext context) : base(info, context)
        {
            Code = info.GetInt32("Code");
        }

        /// <summary>The code of pcbtrans_c.h.</summary>
        public int Code { get; private set; }

        /// <summary>Serialises the exception with its fields.</summary>
        /// <param name="info">The serialised data.</param>
        /// <param name="context">The destination.</param>
        public override void GetObjectData(SerializationInfo info, StreamingContext context)
        {
            base.GetObjectData(info, context);
            info.AddValue("Code", Code);
        }
    }

    /// <summary>The naming file could not be opened or read; the debug log has the entry. InnerException says
    /// why: a FileNotFoundException for a missing file, an IOException otherwise (a folder, no permission,
    /// not enough memory to read it).</summary>
    [Serializable]
    public class FileOpenException : PcbtransException
    {
        /// <summary>An exception with no message.</summary>
        public FileOpenException() { }

        /// <summary>An exception with a message.</summary>
        /// <param name="message">The message.</param>
        public FileOpenException(string message) : base(message, Native.FileNotOpened) { }

        /// <summary>An exception with a message and its cause.</summary>
        /// <param name="message">The message.</param>
        /// <param name="inner">The cause.</param>
        public FileOpenException(string message, Exception inner) : base(message, Native.FileNotOpened, inner) { }

        /// <summary>The naming file at <paramref name="path"/> did not open, for the reason given.</summary>
        /// <param name="path">The path as the caller gave it.</param>
        /// <param name="osError">The errno value of the reason (2: missing, 21: a folder, 13: no permission).</param>
        /// <param name="reason">The reason's text.</param>
        public FileOpenException(string path, int osError, string reason)
            : base("cannot open the naming file " + path + ": " + reason, Native.FileNotOpened,
                   osError == Native.ENOENT ? new FileNotFoundException(reason, path) : new IOException(reason))
        {
            Path = path;
            OsError = osError;
        }

        /// <summary>Deserialises an exception.</summary>
        /// <param name="info">The serialised data.</param>
        /// <param name="context">The source.</param>
        protected FileOpenException(SerializationInfo info, StreamingContext context) : base(info, context)
        {
            Path = info.GetString("Path");
            OsError = info.GetInt32("OsError");
        }

        /// <summary>The naming file's path as the caller gave it.</summary>
        public string Path { get; private set; }

        /// <summary>Why, as an errno value: 2 (missing), 21 (a folder), 13 (no permission), 19 (not a file),
        /// 12 (not enough memory to read it), 5 (anything else).</summary>
        public int OsError { get; private set; }

        /// <summary>Serialises the exception with its fields.</summary>
        /// <param name="info">The serialised data.</param>
        /// <param name="context">The destination.</param>
        public override void GetObjectData(SerializationInfo info, StreamingContext context)
        {
            base.GetObjectData(info, context);
            info.AddValue("Path", Path);
            info.AddValue("OsError", OsError);
        }
    }

    /// <summary>The naming file is not JSON; Message is the JSON library's.</summary>
    [Serializable]
    public class ParseException : PcbtransException
    {
        /// <summary>An exception with no message.</summary>
        public ParseException() { }

        /// <summary>An exception with a message.</summary>
        /// <param name="message">The message.</param>
        public ParseException(string message) : base(message, Native.ParseError) { }

        /// <summary>An exception with a message and its cause.</summary>
        /// <param name="message">The message.</param>
        /// <param name="inner">The cause.</param>
        public ParseException(string message, Exception inner) : base(message, Native.ParseError, inner) { }

        /// <summary>The JSON library's parse error.</summary>
        /// <param name="message">Its message.</param>
        /// <param name="offset">The byte where reading failed, 1 for the first.</param>
        /// <param name="id">Its error id (101 for a syntax error).</param>
        public ParseException(string message, long offset, int id) : base(message, Native.ParseError)
        {
            Offset = offset;
            Id = id;
        }

        /// <summary>Deserialises an exception.</summary>
        /// <param name="info">The serialised data.</param>
        /// <param name="context">The source.</param>
        protected ParseException(SerializationInfo info, StreamingContext context) : base(info, context)
        {
            Offset = info.GetInt64("Offset");
            Id = info.GetInt32("Id");
        }

        /// <summary>The byte where reading failed, 1 for the first; 0 for a number too large to read.</summary>
        public long Offset { get; private set; }

        /// <summary>The JSON library's error id.</summary>
        public int Id { get; private set; }

        /// <summary>Serialises the exception with its fields.</summary>
        /// <param name="info">The serialised data.</param>
        /// <param name="context">The destination.</param>
        public override void GetObjectData(SerializationInfo info, StreamingContext context)
        {
            base.GetObjectData(info, context);
            info.AddValue("Offset", Offset);
            info.AddValue("Id", Id);
        }
    }

    /// <summary>An "en" or "cn" of the naming file is not a string.</summary>
    [Serializable]
    public class NameTypeException : PcbtransException
    {
        /// <summary>An exception with no message.</summary>
        public NameTypeException() { }

        /// <summary>An exception with a message.</summary>
        /// <param name="message">The message.</param>
        public NameTypeException(string message) : base(message, Native.NameTypeError) { }

        /// <summary>An exception with a message and its cause.</summary>
        /// <param name="message">The message.</param>
        /// <param name="inner">The cause.</param>
        public NameTypeException(string message, Exception inner) : base(message, Native.NameTypeError, inner) { }

        /// <summary>The JSON library's type error.</summary>
        /// <param name="message">Its message.</param>
        /// <param name="id">Its error id (302).</param>
        public NameTypeException(string message, int id) : base(message, Native.NameTypeError)
        {
            Id = id;
        }

        /// <summary>Deserialises an exception.</summary>
        /// <param name="info">The serialised data.</param>
        /// <param name="context">The source.</param>
        protected NameTypeException(SerializationInfo info, StreamingContext context) : base(info, context)
        {
            Id = info.GetInt32("Id");
        }

        /// <summary>The JSON library's error id.</summary>
        public int Id { get; private set; }

        /// <summary>Serialises the exception with its fields.</summary>
        /// <param name="info">The serialised data.</param>
        /// <param name="context">The destination.</param>
        public override void GetObjectData(SerializationInfo info, StreamingContext context)
        {
            base.GetObjectData(info, context);
            info.AddValue("Id", Id);
        }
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
        public const int ENOENT = 2;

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
        public static extern int pcbtrans_names_os_error(NamesHandle names);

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

        // What a host team needs to know when the library does not load: the
        // files that must sit beside the exe, where they come from, and the
        // process's bitness (the DLLs are x64).
        public static DllNotFoundException NotLoaded(Exception cause)
        {
            string files = Environment.OSVersion.Platform == PlatformID.Unix
                ? "libpcbtrans_c.so, libpcbtrans.so.1 and libjotbook.so.1 (in runtimes/linux-x64/native of the " +
                  "Pcbtrans NuGet package, or the lib/ of the Linux package) on the loader's path"
                : "pcbtrans_c.dll, pcbtrans.dll and jotbook.dll beside the exe (runtimes/win-x64/native of the " +
                  "Pcbtrans NuGet package, from the MSVC build, with the Visual C++ 2015-2022 x64 runtime " +
                  "installed; or the bin/ of a pcbtrans zip, all of its DLLs, libstdc++-6.dll, " +
                  "libgcc_s_seh-1.dll and libwinpthread-1.dll too for the MinGW zip)";
            string process = Environment.Is64BitProcess
                ? "This process is 64-bit."
                : "This process is 32-bit, and the libraries are x64: build the host for x64, or untick " +
                  "\"Prefer 32-bit\".";
            return new DllNotFoundException("pcbtrans: cannot load the pcbtrans_c library or a library it needs: " +
                                            files + ". " + process + " (" + cause.Message + ")", cause);
        }
    }

    /// <summary>The lookups. Thread-safe; each call reads the naming file once.</summary>
    public static class Translator
    {
        /// <summary>The names of an inspection status code (-16 ... 4).</summary>
        /// <param name="code">The status code.</param>
        /// <returns>The names, Found false for a code outside the table.</returns>
        /// <exception cref="DllNotFoundException">The native library, or one it needs, cannot be loaded.</exception>
        public static Names Status(int code)
        {
            try
            {
                NamesHandle names;
                int result = Native.pcbtrans_status_names(code, out names);
                return Result(result, names, null);
            }
            catch (DllNotFoundException e) { throw Native.NotLoaded(e); }
            catch (BadImageFormatException e) { throw Native.NotLoaded(e); }
        }

        /// <summary>The names of a defect type from the naming file at path.</summary>
        /// <param name="path">The naming file's path.</param>
        /// <param name="type">The defect type.</param>
        /// <returns>The names, Found false when the file lacks one of them.</returns>
        /// <exception cref="FileOpenException">The file could not be opened or read.</exception>
        /// <exception cref="ParseException">The file is not JSON.</exception>
        /// <exception cref="NameTypeException">A name of the entry is not a string.</exception>
        /// <exception cref="DllNotFoundException">The native library, or one it needs, cannot be loaded.</exception>
        public static Names Defect(string path, int type)
        {
            if (path == null) throw new ArgumentNullException("path");
            if (path.IndexOf('\0') >= 0) throw new ArgumentException("a path cannot hold a NUL character", "path");
            byte[] utf8 = Encoding.UTF8.GetBytes(path + "\0");
            try
            {
                NamesHandle names;
                int result = Native.pcbtrans_defect_names(utf8, type, out names);
                return Result(result, names, path);
            }
            catch (DllNotFoundException e) { throw Native.NotLoaded(e); }
            catch (BadImageFormatException e) { throw Native.NotLoaded(e); }
        }

        /// <summary>The library's version, "1.0.0".</summary>
        public static string Version
        {
            get
            {
                try { return Native.Utf8(Native.pcbtrans_version()); }
                catch (DllNotFoundException e) { throw Native.NotLoaded(e); }
                catch (BadImageFormatException e) { throw Native.NotLoaded(e); }
            }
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
                        throw new FileOpenException(path, Native.pcbtrans_names_os_error(names),
                                                    Text(names, Native.TextMessage));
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
