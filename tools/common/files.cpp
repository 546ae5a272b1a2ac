/*
 * Reads a whole file into a string and writes one back by way of a temporary file; both report
 * failure by returning false with a message in error.
 */
#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qob::tools {

bool read_file(const std::string& path, std::string& data, std::string& error, size_t limit) {
    data.clear();
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "'" + path + "' is a directory";
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // Tested before the append, so data never grows past limit, and a file of exactly limit
        // bytes is still accepted.
        if (data.size() + n > limit) {
            std::fclose(f);
            data.clear();
            error = "'" + path + "' is larger than " + std::to_string(limit >> 20) + " MiB";
            return false;
        }
        data.append(buf, n);
    }
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart and has
    // to be asked before fclose.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        data.clear();
        error = "cannot read '" + path + "'";
        return false;
    }
    return true;
}

bool write_file(const std::string& path, std::string_view data, std::string& error) {
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        error = "cannot create '" + path + "': " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose writes out what is still buffered, so a full disk may show only here; it stands first
    // so that it runs even after a short fwrite.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace qob::tools
