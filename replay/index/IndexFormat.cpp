/*
 * Lays out, writes, reseals and checks an index file: a header block, the section data in whole
 * blocks, then one checksum per data block. writeIndex fixes all offsets first, streams the
 * sections through DataWriter, which hashes each block as it leaves the buffer, then puts the
 * table and, at the end, the header that describes both. readLayout goes the other way: it checks
 * the header before it relies on its counts, and throws IndexFault at the first mismatch.
 * indexBytesOf and writeIndex share offsetsOf, so the size foretold is the size written.
 */
#include "replay/index/IndexFormat.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "common/PositionedIo.h"

namespace orvreplay::index {

namespace {

constexpr char kMagic[8] = {'Q', 'X', 'R', 'I', 'N', 'D', 'E', 'X'};
constexpr std::uint64_t kBlock = IndexImage::kBlockBytes;
constexpr std::uint64_t kSectionAlignment = 64;
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;  // a multiple of the block

// SectionEntry and Header are copied to and from the file as raw memory, in the machine's byte
// order, so a change to the order, size or number of their fields changes the format.
struct SectionEntry {
    std::uint32_t id;
    std::uint32_t elementBytes;
    std::uint64_t offset;
    std::uint64_t count;
};

struct Header {
    char magic[8];
    std::uint32_t formatVersion;
    std::uint32_t blockBytes;
    std::uint8_t identity[32];
    std::uint64_t fileBytes;
    std::uint64_t dataOffset;
    std::uint64_t dataBlocks;
    std::uint64_t tableOffset;
    std::uint64_t tableChecksum;
    std::uint32_t sectionCount;
    std::uint32_t unused;
    SectionEntry sections[kMostSections];
    std::uint64_t headerChecksum;  // over every byte before it
};
static_assert(sizeof(Header) <= kBlock, "the header fits its block");

// Rounds up by whole division, so `to` may be any number but 0: alignUp(16385, 64) is 16448 / 64 *
// 64 = 16448, while a multiple stays as it is.
std::uint64_t alignUp(std::uint64_t at, std::uint64_t to) { return (at + to - 1) / to * to; }

// Covers the bytes up to headerChecksum, so that field has to stay the last one, or what follows
// it would go unchecked.
std::uint64_t headerChecksumOf(const Header& header) {
    return IndexImage::checksum(&header, offsetof(Header, headerChecksum));
}

// The offsets of the sections and the end of the data.
std::vector<std::uint64_t> offsetsOf(const std::vector<SectionSource>& sections,
                                     std::uint64_t& dataEnd) {
    std::vector<std::uint64_t> offsets;
    std::uint64_t at = kBlock;
    for (const SectionSource& section : sections) {
        // An empty section gets an offset too, which may equal that of the section after it.
        at = alignUp(at, kSectionAlignment);
        offsets.push_back(at);
        at += section.count * section.elementBytes;
    }
    dataEnd = alignUp(at, kBlock);
    return offsets;
}

// The data, in blocks, through a buffer; the checksum of every block kept.
class DataWriter {
  public:
    // Both functions are held by reference and must outlive the writer.
    DataWriter(const Put& put, const std::function<bool()>& cancelled)
        : put(put), cancelled(cancelled), buffer(new char[kBufferBytes]) {}

    // Copies a piece of any length, flushing each time the buffer fills, so a piece larger than
    // the buffer goes out in several puts. False means that the writing was cancelled or a put
    // failed.
    bool bytes(const char* data, std::size_t n) {
        while (n > 0) {
            const std::size_t room = kBufferBytes - used;
            const std::size_t take = n < room ? n : room;
            std::memcpy(buffer.get() + used, data, take);
            used += take;
            data += take;
            n -= take;
            if (used == kBufferBytes && !flush()) return false;
        }
        return true;
    }
    bool zeros(std::uint64_t n) {
        static const char kZeros[4096] = {};
        while (n > 0) {
            const std::size_t take =
                n < sizeof kZeros ? static_cast<std::size_t>(n) : sizeof kZeros;
            if (!bytes(kZeros, take)) return false;
            n -= take;
        }
        return true;
    }
    // The file offset at which the next byte will land, counting what still waits in the buffer.
    std::uint64_t offset() const { return flushedTo + used; }
    // Hashes whole blocks, so `used` must be a multiple of kBlock here. That holds for a full
    // buffer, and for the last flush because writeIndex first pads the data to dataEnd. Cancelling
    // is noticed only here, once per buffer.
    bool flush() {
        if (used == 0) return true;
        if (cancelled && cancelled()) return false;
        for (std::size_t at = 0; at < used; at += kBlock)
            checksums.push_back(IndexImage::checksum(buffer.get() + at, kBlock));
        if (!put(flushedTo, buffer.get(), used)) return false;
        flushedTo += used;
        used = 0;
        return true;
    }
    std::vector<std::uint64_t> checksums;

  private:
    const Put& put;
    const std::function<bool()>& cancelled;
    std::unique_ptr<char[]> buffer;
    std::size_t used = 0;
    // Starts behind block 0, which is left for the header.
    std::uint64_t flushedTo = kBlock;
};

void fault(const std::string& what) { throw IndexFault("the index file " + what); }

void checkSections(const Header& header) {
    if (header.sectionCount > kMostSections) fault("names too many sections");
    for (std::uint32_t i = 0; i < header.sectionCount; ++i) {
        const SectionEntry& s = header.sections[i];
        // The zero test has to come before the division, and dividing instead of multiplying keeps
        // a huge count from wrapping round. With the section at 16384 and the table at 32768,
        // elements of 8 bytes may number at most 2048.
        if (s.elementBytes == 0 || s.offset < header.dataOffset || s.offset > header.tableOffset ||
            s.count > (header.tableOffset - s.offset) / s.elementBytes)
            fault("has a section outside its data");
    }
}

}  // namespace

std::uint64_t indexBytesOf(const std::vector<SectionSource>& sections) {
    std::uint64_t dataEnd = 0;
    offsetsOf(sections, dataEnd);
    // One section of 100 elements of 8 bytes ends at 17184, which rounds up to 32768: one data
    // block, one checksum of 8 bytes, 32776 bytes in all.
    return dataEnd + (dataEnd - kBlock) / kBlock * sizeof(std::uint64_t);
}

bool writeIndex(const std::vector<SectionSource>& sections, const Identity& identity,
                const Put& put, std::uint64_t& fileBytes, const std::function<bool()>& cancelled,
                std::uint32_t formatVersion) {
    if (sections.size() > kMostSections) return false;
    std::uint64_t dataEnd = 0;
    const std::vector<std::uint64_t> offsets = offsetsOf(sections, dataEnd);
    DataWriter data(put, cancelled);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // The subtraction cannot wrap: the check at the end of each round leaves the writer
        // exactly at the section's end, and the next offset is never below that.
        if (!data.zeros(offsets[i] - data.offset())) return false;
        for (const std::string_view piece : sections[i].pieces)
            if (!data.bytes(piece.data(), piece.size())) return false;
        // A section may have pieces, a producer or both; the pieces go first, and the producer
        // gets false back once it should stop.
        if (sections[i].produce && !sections[i].produce([&data](std::string_view piece) {
                return data.bytes(piece.data(), piece.size());
            }))
            return false;
        // A section must hand exactly the bytes its count says.
        if (data.offset() != offsets[i] + sections[i].count * sections[i].elementBytes)
            return false;
    }
    if (!data.zeros(dataEnd - data.offset()) || !data.flush()) return false;

    auto header = std::make_unique<Header>();
    // Unused section entries are part of the checksum, so they need a fixed value.
    std::memset(header.get(), 0, sizeof(Header));
    std::memcpy(header->magic, kMagic, sizeof kMagic);
    header->formatVersion = formatVersion;
    header->blockBytes = static_cast<std::uint32_t>(kBlock);
    std::memcpy(header->identity, identity.data(), identity.size());
    header->dataOffset = kBlock;
    header->dataBlocks = data.checksums.size();
    header->tableOffset = dataEnd;
    const std::size_t tableBytes = data.checksums.size() * sizeof(std::uint64_t);
    header->tableChecksum = IndexImage::checksum(data.checksums.data(), tableBytes);
    header->fileBytes = dataEnd + tableBytes;
    header->sectionCount = static_cast<std::uint32_t>(sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
        header->sections[i] = SectionEntry{static_cast<std::uint32_t>(sections[i].id),
                                           sections[i].elementBytes, offsets[i], sections[i].count};
    }
    // Has to follow every other assignment to the header, since it covers them all.
    header->headerChecksum = headerChecksumOf(*header);
    if (!put(dataEnd, data.checksums.data(), tableBytes)) return false;
    // The header block last: a file cut short anywhere has none that holds.
    std::unique_ptr<char[]> block(new char[kBlock]());
    std::memcpy(block.get(), header.get(), sizeof(Header));
    if (!put(0, block.get(), kBlock)) return false;
    fileBytes = header->fileBytes;
    return true;
}

bool resealIndex(std::string& bytes) {
    if (bytes.size() < sizeof(Header)) return false;
    Header header;
    std::memcpy(&header, bytes.data(), sizeof header);
    const std::uint64_t size = bytes.size();
    // dataBlocks is held against size / kBlock before it is multiplied, so the products below
    // cannot overflow.
    if (header.dataOffset > size || header.tableOffset > size ||
        header.dataBlocks > size / kBlock ||
        header.dataOffset + header.dataBlocks * kBlock > size ||
        header.dataBlocks * sizeof(std::uint64_t) > size - header.tableOffset)
        return false;
    std::vector<std::uint64_t> checksums;
    // The checksums are renewed from the inside out: the blocks, the table made of them, the
    // table's checksum in the header, and then the header's own, which covers that one.
    for (std::uint64_t b = 0; b < header.dataBlocks; ++b)
        checksums.push_back(
            IndexImage::checksum(bytes.data() + header.dataOffset + b * kBlock, kBlock));
    const std::size_t tableBytes = checksums.size() * sizeof(std::uint64_t);
    if (tableBytes != 0) std::memcpy(&bytes[header.tableOffset], checksums.data(), tableBytes);
    header.tableChecksum = IndexImage::checksum(checksums.data(), tableBytes);
    header.headerChecksum = headerChecksumOf(header);
    std::memcpy(&bytes[0], &header, sizeof header);
    return true;
}

IndexLayout readLayout(int fd, const Identity& identity) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) fault("cannot be read");
    auto header = std::make_unique<Header>();
    if (!readFully(fd, header.get(), sizeof(Header), 0)) fault("is shorter than its header");
    if (std::memcmp(header->magic, kMagic, sizeof kMagic) != 0) fault("is not an index");
    // The version is compared before the checksum, so that an index of another format is reported
    // as such and not as damaged.
    if (header->formatVersion != kFormatVersion)
        fault("is of format " + std::to_string(header->formatVersion) + ", not " +
              std::to_string(kFormatVersion));
    if (headerChecksumOf(*header) != header->headerChecksum) fault("has a damaged header");
    if (header->blockBytes != kBlock) fault("has blocks of another size");
    if (std::memcmp(header->identity, identity.data(), identity.size()) != 0)
        fault("belongs to another recording");
    if (static_cast<std::uint64_t>(status.st_size) != header->fileBytes)
        fault("is of " + std::to_string(status.st_size) + " bytes, not " +
              std::to_string(header->fileBytes));
    // Bounding dataBlocks by the file's size, already matched with fstat, keeps the products from
    // wrapping and limits the table allocated below. The parts must then follow each other without
    // gap or overlap.
    if (header->dataOffset != kBlock || header->dataBlocks > header->fileBytes / kBlock ||
        header->tableOffset != kBlock + header->dataBlocks * kBlock ||
        header->fileBytes != header->tableOffset + header->dataBlocks * sizeof(std::uint64_t))
        fault("has its parts out of place");
    checkSections(*header);
    IndexLayout layout;
    layout.fileBytes = header->fileBytes;
    // Block 0 is the header, so blockChecksums[0] belongs to block 1 of the file.
    layout.firstDataBlock = 1;
    layout.blockChecksums.resize(static_cast<std::size_t>(header->dataBlocks));
    const std::size_t tableBytes = layout.blockChecksums.size() * sizeof(std::uint64_t);
    if (!readFully(fd, layout.blockChecksums.data(), tableBytes, header->tableOffset))
        fault("is cut short");
    if (IndexImage::checksum(layout.blockChecksums.data(), tableBytes) != header->tableChecksum)
        fault("has a damaged table of checksums");
    for (std::uint32_t i = 0; i < header->sectionCount; ++i) {
        const SectionEntry& s = header->sections[i];
        layout.sections.push_back(
            SectionPlace{static_cast<SectionId>(s.id), s.elementBytes, s.offset, s.count});
    }
    return layout;
}

}  // namespace orvreplay::index
