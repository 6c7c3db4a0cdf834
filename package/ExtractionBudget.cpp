#include "package/ExtractionBudget.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace zip_util {

const char* const extractLimitVariable = "QX_REPLAY_EXTRACT_LIMIT";

namespace {

constexpr std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max();

// Decimal digits only: a sign, blanks or a unit suffix would let a typo pass
// for a different figure.
bool parseByteCount(const std::string& text, std::uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    std::uint64_t parsed = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (parsed > (maxBytes - digit) / 10) return false;
        parsed = parsed * 10 + digit;
    }
    value = parsed;
    return true;
}

// "a/./b", "a//b" and "a/b" name the same file.
std::string normalisedName(const std::string& name) {
    std::string normalised;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string component = name.substr(start, end - start);
        if (!component.empty() && component != ".") {
            if (!normalised.empty()) normalised += '/';
            normalised += component;
        }
        start = end + 1;
    }
    return normalised;
}

}  // namespace

std::uint64_t defaultExtractionLimit(std::uint64_t packageSize) {
    if (packageSize > maxBytes / limitPerPackageByte) return maxBytes;
    const std::uint64_t scaled = packageSize * limitPerPackageByte;
    return scaled > smallestDefaultLimit ? scaled : smallestDefaultLimit;
}

std::string extractionLimit(std::uint64_t packageSize, std::uint64_t& limit) {
    const char* text = std::getenv(extractLimitVariable);
    if (text == nullptr || *text == '\0') {
        limit = defaultExtractionLimit(packageSize);
        return std::string();
    }
    if (!parseByteCount(text, limit))
        return std::string(extractLimitVariable) +
               " must be a number of bytes (decimal digits), not \"" +
               std::string(text).substr(0, 40) + "\"";
    return std::string();
}

bool freeSpaceOf(const std::string& directory, std::uint64_t& bytes) {
    struct statvfs info;
    if (::statvfs(directory.c_str(), &info) != 0) return false;
    const std::uint64_t blocks = info.f_bavail;
    const std::uint64_t blockSize = info.f_frsize;
    bytes = blockSize != 0 && blocks > maxBytes / blockSize ? maxBytes : blocks * blockSize;
    return true;
}

ExtractionBudget::ExtractionBudget(std::uint64_t limit, FreeSpaceProbe probe)
    : limit_(limit), probe_(std::move(probe)) {}

std::string ExtractionBudget::checkRoom(const std::string& directory, std::uint64_t size) {
    std::string problem;
    std::uint64_t free = 0;
    if (size > limit_ - written_)
        problem = std::to_string(size) + " bytes would bring what the package writes to more " +
                  "than its limit of " + std::to_string(limit_) + " bytes (" +
                  std::to_string(written_) + " written so far; " + extractLimitVariable +
                  " sets another limit)";
    else if (probe_ && probe_(directory, free) && size > free)
        problem = std::to_string(size) + " bytes do not fit in the " + std::to_string(free) +
                  " bytes free on the disk of \"" + directory + "\"";
    if (!problem.empty()) exhausted_ = true;
    return problem;
}

bool ExtractionBudget::record(std::uint64_t bytes) {
    if (bytes > limit_ - written_) {
        exhausted_ = true;
        return false;
    }
    written_ += bytes;
    return true;
}

ExtractionBudget::Claim ExtractionBudget::claim(const std::string& name) {
    const std::string normalised = normalisedName(name);
    if (reserved_.count(normalised) != 0) return Claim::reserved;
    return claimed_.insert(normalised).second ? Claim::claimed : Claim::taken;
}

void ExtractionBudget::reserve(const std::string& name) { reserved_.insert(normalisedName(name)); }

void ExtractionBudget::release(const std::string& name) { reserved_.erase(normalisedName(name)); }

}  // namespace zip_util
