#include "guard/state-file.h"

#include "guard-network/system-hardening.h"

namespace gorvan {

StateFileWriter::StateFileWriter(std::string path)
    : m_path(std::move(path))
{
}

bool StateFileWriter::write(std::uint64_t ticket, std::string_view bytes)
{
    std::lock_guard guard(m_mutex);
    if (ticket <= m_written)
        return false;
    // A failed write still retires the older tickets: the file keeps what it
    // held rather than going back further, and the next change writes again.
    m_written = ticket;
    return MacSystemHardening::writeRootOnlyFile(bytes, m_path);
}

} // namespace gorvan
