#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "profiles/ProfileRecords.h"

namespace duruz::test {

using Bytes = std::vector<std::uint8_t>;

// A record's bytes as a vector, to compare and to change.
template <typename Record>
Bytes BytesOf(const Record& record) {
    const auto bytes = RecordBytes(record);
    return Bytes(bytes.begin(), bytes.end());
}

// A record made of the bytes; bytes missing at the end stay zero, bytes beyond its size are left out.
template <typename Record>
std::unique_ptr<Record> RecordFrom(const Bytes& bytes) {
    auto record = std::make_unique<Record>();
    std::memcpy(record.get(), bytes.data(), std::min(bytes.size(), sizeof(Record)));
    return record;
}

}  // namespace duruz::test
