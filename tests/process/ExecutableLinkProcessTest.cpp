// How the gateway's executable is linked. Lazy binding resolves a symbol on its first call and saves the
// caller's vector registers on the way, so bytes that a thread has just handled (a connect request's password)
// stay below its stack pointer for good. Bound at start, no such resolution happens while the gateway runs,
// and the relocated tables are read-only from then on.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <string>

#include "support/Files.h"

namespace {

struct LinkFacts {
    bool bindNow = false;  // DF_BIND_NOW in DT_FLAGS or DF_1_NOW in DT_FLAGS_1
    bool relro = false;    // a PT_GNU_RELRO segment
};

// Reads a 64-bit little-endian ELF file's program headers and dynamic section; false when it is none.
bool ReadLinkFacts(const std::string& bytes, LinkFacts& facts) {
    Elf64_Ehdr header;
    if (bytes.size() < sizeof header) return false;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr))
        return false;
    for (size_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        const uint64_t at = header.e_phoff + i * sizeof segment;
        if (at + sizeof segment > bytes.size()) return false;
        std::memcpy(&segment, bytes.data() + at, sizeof segment);
        if (segment.p_type == PT_GNU_RELRO) facts.relro = true;
        if (segment.p_type != PT_DYNAMIC) continue;
        for (uint64_t d = segment.p_offset; d + sizeof(Elf64_Dyn) <= segment.p_offset + segment.p_filesz &&
                                             d + sizeof(Elf64_Dyn) <= bytes.size();
             d += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, bytes.data() + d, sizeof entry);
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag == DT_BIND_NOW) facts.bindNow = true;
            if (entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_BIND_NOW)) facts.bindNow = true;
            if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_NOW)) facts.bindNow = true;
        }
    }
    return true;
}

TEST(ExecutableLinkProcessTest, GatewayIsBoundAtStartWithReadOnlyRelocations) {
    LinkFacts facts;
    ASSERT_TRUE(ReadLinkFacts(pdtest::ReadFileBytes(PD_GATEWAY_EXE), facts)) << PD_GATEWAY_EXE;
    EXPECT_TRUE(facts.bindNow) << "symbols are bound lazily";
    EXPECT_TRUE(facts.relro) << "no read-only relocation segment";
}

}  // namespace
