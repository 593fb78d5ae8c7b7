// The least kernel work a run on a capture can cost on this machine: the
// capture's samples read into a fresh block the way the readers read them
// (its pages mapped in one call, then one read), and the further fresh
// memory the analysis must hold at once, every page written once.
//
// fresh_floor FILE SAMPLE_BYTES FURTHER_BYTES: the samples are the file's
// last SAMPLE_BYTES. Exits 0 when everything was read and mapped.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// A fresh private block of `bytes`, every page mapped and cleared by the
// kernel in one call; null on failure.
char* FreshBlock(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (madvise(p, bytes, MADV_POPULATE_WRITE) != 0) return nullptr;
    return static_cast<char*>(p);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const size_t samples = std::strtoull(argv[2], nullptr, 10);
    const size_t further = std::strtoull(argv[3], nullptr, 10);
    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || size_t(st.st_size) < samples || samples == 0) return 1;
    char* record = FreshBlock(samples);
    if (!record) return 1;
    for (size_t done = 0; done < samples;) {
        const ssize_t got = pread(fd, record + done, samples - done,
                                  off_t(size_t(st.st_size) - samples + done));
        if (got <= 0) return 1;
        done += size_t(got);
    }
    close(fd);
    return further == 0 || FreshBlock(further) ? 0 : 1;
}
