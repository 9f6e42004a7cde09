// FileTools: reading, writing, moving and naming single files.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "CopyParams.h"
#include "Exception.h"

namespace ArdenoFilelib {

// Static operations on single files; the file system calls behind them live here. No state:
// safe on any thread. Directory forms here end in "/" (getParent, getCurrentDir and processPath
// of a directory), so that a name can be appended to them directly.
class FileTools {
public:
    ARDENO_EXCEPTION(FileToString_Failed);
    ARDENO_EXCEPTION(FileToString_Interrupted);
    ARDENO_EXCEPTION(StringToFile_Failed);
    ARDENO_EXCEPTION(StringToFile_UnknownMode);
    ARDENO_EXCEPTION(Move_Failed);
    ARDENO_EXCEPTION(Move_TargetExists);
    ARDENO_EXCEPTION(Touch_Failed);

    // Modes of stringToFile.
    enum WriteMode {
        WriteReplace = 2, // the file is created or its content replaced
    };

    // True when the path itself (not following a final symbolic link) exists and is not a
    // directory: regular files, symbolic links of any kind and special files.
    static bool isFile(const std::string& path);
    // True when the path itself is a symbolic link, dangling or not.
    static bool isLink(const std::string& path);

    // The whole content of the file, byte for byte. Throws FileToString_Failed.
    // A pipe, FIFO or device is opened without blocking and read as its writers give it, to its
    // end (a FIFO once a writer came and went); the wait for them asks interrupted at least every
    // PipeWaitCheck and at every signal, and throws FileToString_Interrupted when it says true.
    static std::string fileToString(const std::string& path,
                                    const std::function<bool()>& interrupted = &quitSignalIntercepted);
    // Whether the process has intercepted SIGINT or SIGTERM: what ends the wait of a command.
    [[nodiscard]] static bool quitSignalIntercepted();
    static constexpr int PipeWaitCheckMs = 100;
    // The whole content of the regular file at path (a final symbolic link followed), for a file
    // that a listing found rather than a user named: nothing else is opened, and the open cannot
    // wait, so that a FIFO or device put at the name, even between the check and the open, is
    // never waited for. Nothing for an entry that is not a regular file. Throws
    // FileToString_Failed.
    static std::optional<std::string> readRegularFile(const std::string& path);
    // The whole text of the file that a user named, at the path as the system resolves it: nothing
    // of the name is converted ("\", "$NAME", "%NAME%" and ".." are the kernel's), so that it is
    // the file a replacement through TargetFile writes. A regular file is read whole, a pipe or FIFO
    // to its end as fileToString reads it; under a gzip name (isGzipName) compressed content is decompressed,
    // as TargetFile reads it. Nothing when the path names no file: nothing at all, or a directory. Throws
    // FileToString_Failed, FileToString_Interrupted as fileToString, or GzipCodec::Decompress_Failed
    // for a damaged compressed file.
    static std::optional<std::string>
    readNamedFile(const std::string& path, const std::function<bool()>& interrupted = &quitSignalIntercepted);
    // True when the last name of the path ends in ".gz", in any letter case: a file read and written
    // compressed when its content is.
    static bool isGzipName(const std::string& path);
    // Writes the text to the file as the mode says. WriteReplace writes a new file beside the old
    // one (with its mode, and its owner where allowed), flushes it to the disk, renames it over the
    // old one and flushes the directory: readers see the old or the new content, never a mix, and
    // once the call returns the new content survives a power loss. On failure the old content
    // stays and no new file is left behind. Throws StringToFile_Failed, or
    // StringToFile_UnknownMode for a mode that is not a WriteMode.
    static void stringToFile(const std::string& text, const std::string& path, int mode);
    // Moves the file source to target. An existing target is replaced when the parameters allow
    // it (atomically: readers see the old or the new file, never a mix), else Move_TargetExists
    // is thrown. Across file systems the bytes are copied through a buffer of the given size.
    // Durable: the file's data is flushed to the disk before it is renamed, and the target's
    // directory after. Throws Move_Failed for any other failure; the source is then left in
    // place, unless only the final flush of the directory failed.
    static void move(const std::string& source, const std::string& target, const CopyParams& params);
    // Creates the file empty when it is absent, else sets its modification time to now.
    // Throws Touch_Failed.
    static void touch(const std::string& path);

    // The path made valid (cleaned, contracted, expanded); when it names an existing directory a
    // trailing "/" is added. May throw PathTools::Contract_InvalidPath.
    static std::string processPath(const std::string& path);
    // The directory holding the path, with a trailing "/": "/a/b/f" and "/a/b/c/" give "/a/b/".
    // Empty for a root and for a single relative name, so walking upwards ends.
    static std::string getParent(const std::string& path);
    // The last name of the path, a trailing "/" ignored: "/a/b/f" gives "f", "/a/b/c/" gives "c".
    static std::string getBase(const std::string& path);
    // The current directory with a trailing "/".
    static std::string getCurrentDir();

private:
    // Throws what a read's error number (0 for none, EINTR for an interruption) stands for.
    static void throwReadError(const std::string& path, int error);
};

} // namespace ArdenoFilelib
