#include "uastack/trace/UaTraceFile.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The trace names users and endpoints: a new file is readable by its owner and group only.
std::FILE* openEmpty(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "w");
    if (!file)
        ::close(fd);
    return file;
}

}  // namespace

std::string UaTraceFile::backupName(unsigned index) const { return m_path + "." + std::to_string(index); }

bool UaTraceFile::open(const std::string& path, unsigned maxEntries, unsigned backupCount)
{
    close();
    m_path = path;
    m_maxEntries = maxEntries;
    m_backups = backupCount;
    m_entries = 0;
    struct stat st;
    if (::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        rotate();
    else
        m_file = openEmpty(m_path);
    return m_file != nullptr;
}

void UaTraceFile::close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}

void UaTraceFile::rotate()
{
    close();
    if (m_backups > 0) {
        std::remove(backupName(m_backups).c_str());
        for (unsigned i = m_backups; i > 1; --i)
            std::rename(backupName(i - 1).c_str(), backupName(i).c_str());
        std::rename(m_path.c_str(), backupName(1).c_str());
    }
    m_file = openEmpty(m_path); // without backups the full file simply starts again
    m_entries = 0;
}

void UaTraceFile::writeEntry(const std::string& line)
{
    if (!m_file)
        return;
    if (m_maxEntries > 0 && m_entries >= m_maxEntries) {
        rotate();
        if (!m_file)
            return;
    }
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fputc('\n', m_file);
    // Each entry reaches the file at once, so the trace is complete up to a crash.
    std::fflush(m_file);
    ++m_entries;
}
