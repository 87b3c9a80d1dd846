// Runs in place: items of a fixed block that the class holds in memory as they are packed (at
// one distance from their packed offsets, each in its packed size) are packed and unpacked as
// one copy instead of a store or a load per item. The layout is only expected here (natural
// alignment, FixedBlocks.cpp); the generated code tests it with offsetof and sizeof when it
// is compiled and keeps the item-by-item form for a class laid out otherwise. After a copy the
// gaps are zeroed and the bit sets stored as their packed integers, unless the library keeps
// them as those; unpacked, the bit sets are read again and the Booleans made 0 or 1.
#include "precompiler/packgen/BuildePack.h"

#include "precompiler/frontend/Structure.h"
#include "precompiler/packgen/GeneratedLines.h"
#include "precompiler/typegen/FinalType.h"

namespace NLX {

using packgen::dec;
using packgen::line;

namespace {

using Item = BuildePack::BlockItem;
using Block = BuildePack::FixedBlock;

std::uint64_t packedBytes(const Item& item) {
    return item.size * (item.count == 0 ? 1 : item.count);
}

std::uint64_t endOf(const Item& item) {
    return item.offset + packedBytes(item);
}

std::string at(const std::string& pointer, std::uint64_t offset) {
    return offset == 0 ? pointer : pointer + " + " + dec(offset);
}

// Items [first, last) of the block, as a block of their own.
Block part(const Block& block, std::size_t first, std::size_t last) {
    Block items = block;
    items.items.assign(block.items.begin() + first, block.items.begin() + last);
    return items;
}

// A copy of constant size past 256 bytes GCC expands into rep movs, whose start costs more
// than the library's copy; VEXA_PACK::copyRun leaves it to the library.
std::string copy(const std::string& to, const std::string& from, std::uint64_t bytes) {
    return (bytes > 256 ? "VEXA_PACK::copyRun(" : "memcpy(") + to + ", " + from + ", " +
           dec(bytes) + ");";
}

// The head of the branch taken when the class lays the items [first, last) out as expected,
// each on a line of its own.
std::string testHead(const Block& block, std::size_t first, std::size_t last,
                     const std::string& type, unsigned level) {
    std::string text;
    std::string head = "if constexpr (";
    for (std::size_t k = first; k < last; ++k) {
        const Item& item = block.items[k];
        const std::string path = item.path.substr(1);
        const std::string test = "offsetof(" + type + ", " + path +
                                 ") == " + dec(item.memoryOffset) + " && sizeof(" + type +
                                 "::" + path + ") == " + dec(item.memoryBytes);
        if (k == first) {
            head += test;
        } else {
            text += line(text.empty() ? level : level + 2, head + " &&");
            head = test;
        }
    }
    return text + line(text.empty() ? level : level + 2, head + ") {");
}

}  // namespace

std::vector<BuildePack::InPlaceRun> BuildePack::inPlaceRuns(const FixedBlock& block) {
    const std::vector<BlockItem>& items = block.items;
    auto carried = [](const BlockItem& item) { return item.memoryBytes == packedBytes(item); };
    std::vector<InPlaceRun> runs;
    for (std::size_t i = 0; i < items.size();) {
        if (!carried(items[i])) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool values = !items[i].bits;
        while (j < items.size() && carried(items[j]) &&
               items[j].offset + items[i].memoryOffset == items[j].memoryOffset + items[i].offset) {
            values = values || !items[j].bits;
            ++j;
        }
        // One item is copied whole anyway, and bit sets alone would all be stored again.
        if (j - i >= 2 && values) {
            runs.push_back({i, j});
        }
        i = j;
    }
    return runs;
}

std::string BuildePack::packInPlace(const FixedBlock& block, const std::string& object,
                                    AnyType* type, const std::string& pointer, unsigned level) {
    if (resolved(type)->m_Kind != STRUCTURE_TYPE) {
        return packItems(block, object, pointer, 0, level);
    }
    const std::string name = object.empty() ? className(type) : cppSpelling(type);
    const std::vector<BlockItem>& items = block.items;
    std::string text;
    std::uint64_t written = 0;
    std::size_t next = 0;
    for (const InPlaceRun& run : inPlaceRuns(block)) {
        text += packItems(part(block, next, run.first), object, pointer, 0, level, written);
        if (run.first > next) {
            written = endOf(items[run.first - 1]);
        }
        const BlockItem& first = items[run.first];
        if (first.offset > written) {
            text += line(level, "memset(" + at(pointer, written) + ", 0, " +
                                    dec(first.offset - written) + ");");
        }
        text += testHead(block, run.first, run.last, name, level);
        text += line(level + 1,
                     copy(at(pointer, first.offset), "&" + packgen::memberPath(object, first.path),
                          endOf(items[run.last - 1]) - first.offset));
        // The copy carried the memory's padding into the gaps and the words of the bit sets.
        for (std::size_t k = run.first; k < run.last; ++k) {
            if (k > run.first && items[k].offset > endOf(items[k - 1])) {
                text += line(level + 1, "memset(" + at(pointer, endOf(items[k - 1])) + ", 0, " +
                                            dec(items[k].offset - endOf(items[k - 1])) + ");");
            }
            if (items[k].bits) {
                // Where the library keeps the set as its word, the copy stored it already.
                text += line(level + 1, "if constexpr (!VEXA_PACK::bitsAreTheirWord<decltype(" +
                                            packgen::memberPath(object, items[k].path) + ")>()) {");
                text += packItems(part(block, k, k + 1), object, pointer, 0, level + 2,
                                  items[k].offset);
                text += line(level + 1, "}");
            }
        }
        text += line(level, "} else {");
        text += packItems(part(block, run.first, run.last), object, pointer, 0, level + 1,
                          first.offset);
        text += line(level, "}");
        written = endOf(items[run.last - 1]);
        next = run.last;
    }
    return text + packItems(part(block, next, items.size()), object, pointer, 0, level, written);
}

std::string BuildePack::unpackInPlace(const FixedBlock& block, const std::string& object,
                                      AnyType* type, const std::string& pointer, unsigned level) {
    if (resolved(type)->m_Kind != STRUCTURE_TYPE) {
        return unpackItems(block, object, pointer, level, false);
    }
    const std::string name = object.empty() ? className(type) : cppSpelling(type);
    const std::vector<BlockItem>& items = block.items;
    std::string text;
    std::size_t next = 0;
    for (const InPlaceRun& run : inPlaceRuns(block)) {
        text += unpackItems(part(block, next, run.first), object, pointer, level, false);
        const BlockItem& first = items[run.first];
        text += testHead(block, run.first, run.last, name, level);
        text += line(level + 1,
                     copy("&" + packgen::memberPath(object, first.path), at(pointer, first.offset),
                          endOf(items[run.last - 1]) - first.offset));
        // Packed bytes are bools and bit sets only where they are well formed and the library
        // keeps a set as its word; the others are read again.
        for (std::size_t k = run.first; k < run.last; ++k) {
            const BlockItem& item = items[k];
            const std::string member = packgen::memberPath(object, item.path);
            if (item.boolean) {
                text += line(level + 1, "VEXA_PACK::keepBooleans(&" + member + ", " +
                                            at(pointer, item.offset) + ", " +
                                            dec(item.count == 0 ? 1 : item.count) + ");");
            } else if (item.bits) {
                text += line(level + 1, "if constexpr (VEXA_PACK::bitsAreTheirWord<decltype(" +
                                            member + ")>()) {");
                text += keptBits(item, member, at(pointer, item.offset), level + 2);
                text += line(level + 1, "} else {");
                text += unpackItems(part(block, k, k + 1), object, pointer, level + 2, false);
                text += line(level + 1, "}");
            }
        }
        text += line(level, "} else {");
        text += unpackItems(part(block, run.first, run.last), object, pointer, level + 1, false);
        text += line(level, "}");
        next = run.last;
    }
    return text + unpackItems(part(block, next, items.size()), object, pointer, level, false);
}

}  // namespace NLX
