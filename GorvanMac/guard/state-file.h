#pragma once

// A root-only state file that several threads write from copies taken under
// the guard's state lock (the pause, the screen-time counter). Each copy takes
// a ticket while the state lock is still held; a write whose ticket is older
// than the last one written is dropped, so a writer that was slow to reach the
// disk never puts an older state back over a newer one.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace gorvan {

class StateFileWriter {
public:
    // A file-system path (already under any root prefix).
    explicit StateFileWriter(std::string path);

    const std::string& path() const { return m_path; }

    // Take it under the state lock, together with the copy to write.
    std::uint64_t ticket() { return m_issued.fetch_add(1) + 1; }

    // Outside the state lock: writes the bytes with writeRootOnlyFile unless a
    // newer ticket was written already. True when the bytes were written.
    bool write(std::uint64_t ticket, std::string_view bytes);

private:
    const std::string m_path;
    std::atomic<std::uint64_t> m_issued{0};
    std::mutex m_mutex;
    std::uint64_t m_written = 0; // under m_mutex
};

} // namespace gorvan
