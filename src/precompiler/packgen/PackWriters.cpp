// The packing side: the topic's pack() and the pack helpers of structures, maps, sequences and
// arrays. Packing writes the host's byte order only, behind the CDR_LE header.
#include "precompiler/packgen/BuildePack.h"

#include "precompiler/frontend/Array.h"
#include "precompiler/frontend/Map.h"
#include "precompiler/frontend/Sequence.h"
#include "precompiler/frontend/Structure.h"
#include "precompiler/frontend/Union.h"
#include "precompiler/packgen/GeneratedLines.h"
#include "precompiler/packgen/PackAlignment.h"
#include "precompiler/typegen/FinalType.h"

namespace NLX {

using packgen::alignUp;
using packgen::dec;
using packgen::line;
using packgen::usesName;

namespace {

// Tests m_Kind as it stands, so an alias has to go through resolved() first; an alias of a
// primitive would otherwise be answered with false.
bool primitiveOrEnumeration(const AnyType* type) {
    return isPrimitive(type->m_Kind) || type->m_Kind == ENUMERATION_TYPE;
}

// The scalar a fixed member is copied as: itself, or an array's element; null for members
// that go through a helper (structures, bit sets, arrays of anything else).
AnyType* copiedScalar(AnyType* base) {
    // base must already be resolved, because only the array's element is resolved here. The look
    // goes one level deep: an array whose element is itself an array gives null and takes the
    // helper route.
    if (primitiveOrEnumeration(base)) {
        return base;
    }
    if (base->m_Kind == ARRAY_TYPE) {
        AnyType* element = resolved(static_cast<Array*>(base)->m_elementType);
        return primitiveOrEnumeration(element) ? element : nullptr;
    }
    return nullptr;
}

using Params = std::vector<std::pair<std::string, std::string>>;

// These parameter names are fixed text in the bodies built below (to_buf, pos, lenbuf), so a
// rename here must be made there too. A helper takes the position to start at and returns the one
// after its value, with 0 kept for failure.
Params packParams(const std::string& type, const char* object) {
    return {{"const " + type + "&", object},
            {"void*", "to_buf"},
            {"unsigned", "pos"},
            {"unsigned", "lenbuf"}};
}

}  // namespace

// The size is passed as source text, because a sequence knows its element count only when the
// generated code runs. No later generated line of a block moves pos, so the helpers' closing
// "return pos;" relies on packBlock having advanced it past the whole block.
std::string BuildePack::blockStart(const FixedBlock& block, const std::string& size) {
    return line(2, "unsigned char* p = VEXA_PACK::packBlock<" + dec(block.alignment) +
                       ">(to_buf, pos, lenbuf, " + size + ");") +
           line(2, "if (p == nullptr) return 0;");
}

// Kinds that fall to the default, such as primitives and enumerations, get no helper written here.
// The other overloads can therefore call this for a member, key or element without testing its
// kind first.
void BuildePack::buildPackF(AnyType* type) {
    switch (type->m_Kind) {
        case MAP_TYPE:
            buildPackF(static_cast<Map*>(type));
            break;
        case SEQUENCE_TYPE:
            buildPackF(static_cast<Sequence*>(type));
            break;
        case ARRAY_TYPE:
            buildPackF(static_cast<Array*>(type));
            break;
        // An alias gets no helper text of its own: the base type's helper is built and its build
        // state copied, so both report the same state. An alias without a base is left untouched.
        case ALIAS_TYPE: {
            AnyType* base = type->getAnyTypePtrBase();
            if (base != nullptr) {
                buildPackF(base);
                type->m_packBuild = base->m_packBuild;
            }
            break;
        }
        case UNION_TYPE:
            buildPackF(static_cast<Union*>(type));
            break;
        case STRUCTURE_TYPE:
            buildPackF(static_cast<Structure*>(type));
            break;
        default:
            break;
    }
}

void BuildePack::buildPackF(Structure* structure) {
    if (!claim(PACK_FAMILY, structure)) {
        return;
    }
    std::vector<AnyType*> types;
    for (const MemberAgregate& member : structure->m_members) {
        // types runs parallel to m_members, and the body below pairs them by index. Building the
        // members' helpers at this point puts their text ahead of this structure's, which calls
        // them by name.
        types.push_back(structure->getAnyTypeByString(member.m_typeName));
        buildPackF(types.back());
    }
    std::string body;
    FixedBlock block;
    // With a fixed layout the structure needs one bound check for its full span, and the members
    // are then stored through p. Otherwise each member goes through its own helper, which checks
    // for itself.
    if (fixedBlock(structure, block)) {
        body += blockStart(block, "uint64_t(" + dec(block.span) + ")");
        body += packInPlace(block, "StructObj", structure, "p", 2);
    } else {
        for (std::size_t i = 0; i < types.size(); ++i) {
            body += line(2, "pos = " + PACK_F_NAME(types[i]) + "(StructObj.m_" +
                                structure->m_members[i].m_name + ",to_buf,pos,lenbuf);");
            // The last member needs no test, since the closing "return pos;" hands its 0 on
            // unchanged. With three members, tests follow the first and the second. An earlier 0
            // must stop the helper at once, or the next member would be packed from position 0
            // over data already written.
            if (i + 1 < types.size()) {
                body += line(2, "if (pos == 0) return 0;");
            }
        }
    }
    body += line(2, "return pos;");
    writeHelper("pack", packParams(structure->m_qualifiedName, "StructObj"), body);
    markWritten(PACK_FAMILY, structure, BUILD_DONE);
}

void BuildePack::buildPackF(Map* map) {
    if (!claim(PACK_FAMILY, map)) {
        return;
    }
    checkMapKey(map);
    // The key first: a key needing a helper of its own would otherwise be called undeclared.
    buildPackF(map->m_keyType);
    buildPackF(map->m_valueType);
    std::string body;
    // The count goes out before any entry. An empty map ends right after it, and the returned
    // position is then the one behind the count, so an empty map is not mistaken for a failure.
    body += line(2, "uint32_t size = (uint32_t)MapObj.size();");
    body += line(2, "pos = VEXA_PACK::packPrimitive(size, to_buf, pos, lenbuf);");
    body += line(2, "if (pos == 0) return pos;");
    body += line(2, "if (size == 0) return pos;");
    body += line(2, "for (auto &j : VEXA_PACK::entries(MapObj)) {");
    FixedBlock block;
    if (primitiveOrEnumeration(resolved(map->m_keyType)) && textType(resolved(map->m_valueType))) {
        // Key and text with one bound check where the key leaves the text's count aligned.
        body += line(3, "pos = VEXA_PACK::packKeyText(j.first,j.second,to_buf,pos,lenbuf);");
        body += line(3, "if (pos == 0) return 0;");
    } else {
        body += line(3, "pos = " + PACK_F_NAME(map->m_keyType) + "(j.first,to_buf,pos,lenbuf);");
        body += line(3, "if (pos == 0) return 0;");
        // The key's length may differ from entry to entry, so a value's alignment cannot be worked
        // out ahead for the whole map. That is why packBlock is called inside the loop, once for
        // each value, with p local to the loop body.
        if (blockValue(map->m_valueType, block)) {
            // A value of fixed layout stored in place, with no call per entry.
            body += line(3, "unsigned char* p = VEXA_PACK::packBlock<" + dec(block.alignment) +
                                ">(to_buf, pos, lenbuf, uint64_t(" + dec(block.span) + "));");
            body += line(3, "if (p == nullptr) return 0;");
            body += packInPlace(block, "j.second", map->m_valueType, "p", 3);
        } else {
            body +=
                line(3, "pos = " + PACK_F_NAME(map->m_valueType) + "(j.second,to_buf,pos,lenbuf);");
            body += line(3, "if (pos == 0) return 0;");
        }
    }
    body += line(2, "};");
    body += line(2, "return pos;");
    writeHelper("pack", packParams(map->m_qualifiedName, "MapObj"), body);
    markWritten(PACK_FAMILY, map, BUILD_DONE);
}

// Both forms start with the 32-bit count and leave early when it is 0, so the code after it can
// take at least one element for granted.
void BuildePack::buildPackF(Sequence* sequence) {
    if (!claim(PACK_FAMILY, sequence)) {
        return;
    }
    buildPackF(sequence->m_elementType);
    std::string body;
    body += line(2, "uint32_t size = (uint32_t)VectorObj.size();");
    body += line(2, "pos = VEXA_PACK::packPrimitive(size, to_buf, pos, lenbuf);");
    body += line(2, "if (pos == 0) return pos;");
    body += line(2, "if (size == 0) return pos;");
    FixedBlock block;
    // A constant stride lets one bound check cover all elements. The uint64_t around the span
    // makes the product 64 bits wide: a span of 24 with 200,000,000 elements gives 4,800,000,000,
    // which would wrap in 32 bits and pass as a far smaller block.
    if (fixedRun(sequence->m_elementType, block)) {
        body += blockStart(block, "uint64_t(" + dec(block.span) + ") * size");
        body += line(2, "for (auto &j : VectorObj) {");
        body += packInPlace(block, "j", sequence->m_elementType, "p", 3);
        // Only p walks through the block, one span per element; pos already stands behind the
        // whole run and must not be moved again.
        body += line(3, "p += " + dec(block.span) + ";");
        body += line(2, "}");
        body += line(2, "return pos;");
        writeHelper("pack", packParams(sequence->m_qualifiedName, "VectorObj"), body);
        markWritten(PACK_FAMILY, sequence, BUILD_DONE);
        return;
    }
    // Elements without a constant stride are packed one call at a time, each starting where the
    // one before ended, and the first 0 ends the helper.
    body += line(2, "for (auto &j : VectorObj) {");
    body += line(3, "pos = " + PACK_F_NAME(sequence->m_elementType) + "(j,to_buf,pos,lenbuf);");
    body += line(3, "if (pos == 0) return 0;");
    body += line(2, "};");
    body += line(2, "return pos;");
    writeHelper("pack", packParams(sequence->m_qualifiedName, "VectorObj"), body);
    markWritten(PACK_FAMILY, sequence, BUILD_DONE);
}

// No count is written, because an array's length is part of its type. Three bodies are possible:
// one runtime call for a row of strings, a single checked block for elements of constant stride,
// or one helper call per element.
void BuildePack::buildPackF(Array* array) {
    if (!claim(PACK_FAMILY, array)) {
        return;
    }
    buildPackF(array->m_elementType);
    const std::size_t d = array->m_dimensions.size();
    if (d == 1 && textType(resolved(array->m_elementType))) {
        // A row of strings in one run of the runtime's.
        writeHelper("pack", packParams(array->m_qualifiedName, "ArrayObj"),
                    line(2, "return VEXA_PACK::packTexts(ArrayObj,to_buf,pos,lenbuf);"));
        markWritten(PACK_FAMILY, array, BUILD_DONE);
        return;
    }
    FixedBlock block;
    const bool run = fixedRun(array->m_elementType, block);
    std::string body;
    if (run) {
        // The block covers the elements of all dimensions together, so m_elementCount has to equal
        // the number of turns of the nested loops: for dimensions 2 and 3 that is 6, and a span of
        // 8 gives a block of 48 bytes.
        body += blockStart(block, "uint64_t(" + dec(block.span * array->m_elementCount) + ")");
    }
    // Each loop runs over the variable of the loop around it. For two dimensions, i0 runs over
    // ArrayObj at level 2 and i1 over i0 at level 3, and the element code stands at level 4.
    body += line(2, "for (auto& i0 : ArrayObj) {");
    for (std::size_t k = 1; k < d; ++k) {
        body += line(static_cast<unsigned>(k + 2),
                     "for (auto& i" + dec(k) + " : i" + dec(k - 1) + ") {");
    }
    const unsigned inner = static_cast<unsigned>(d + 2);
    if (run) {
        body += packItems(block, "i" + dec(d - 1), "p", 0, inner);
        body += line(inner, "p += " + dec(block.span) + ";");
    } else {
        body += line(inner, "pos = " + PACK_F_NAME(array->m_elementType) + "(i" + dec(d - 1) +
                                ",to_buf,pos,lenbuf);");
        body += line(inner, "if (pos == 0) return 0;");
    }
    // Closes the loops from the inside out; for two dimensions the braces stand at levels 3 and 2.
    for (std::size_t r = 0; r < d; ++r) {
        body += line(static_cast<unsigned>(d + 1 - r), "}");
    }
    body += line(2, "return pos;");
    writeHelper("pack", packParams(array->m_qualifiedName, "ArrayObj"), body);
    markWritten(PACK_FAMILY, array, BUILD_DONE);
}

// Chooses between three bodies: runs of copies for a topic whose memory matches its packed form,
// member by member at offsets known now for other fixed topics, and a running pos for the rest.
// Positions count from behind the 4 header bytes, so alignment does too. The statements are
// collected first, because the declarations put before them depend on the names they use.
void BuildePack::packTopic(Structure* topic) {
    std::vector<AnyType*> types;
    for (const MemberAgregate& member : topic->m_members) {
        types.push_back(topic->getAnyTypeByString(member.m_typeName));
    }
    std::string head = line(
        1, "unsigned " + className(topic) + "::pack(void* to_buf, unsigned in_lenbuf) const {");
    std::string statements;
    std::string result;
    std::string lengthTest;
    FixedBlock whole;
    if (topic->isFixedLength() && fixedBlockAt(topic, 0, whole) && !inPlaceRuns(whole).empty()) {
        // Members that lie in memory as they are packed go out in runs of one copy each.
        const std::uint64_t length = lenPackedFixed(topic, 0);
        // length leaves out the header, so 4 is added to both the test and the result. A packed
        // length of 12 demands a buffer of 16 bytes and returns 16.
        statements = packInPlace(whole, "", topic, "ptrDist", 2);
        lengthTest = line(2, "if (in_lenbuf < " + dec(length + 4) + ") return 0;");
        result = line(2, "return " + dec(length + 4) + ";");
    } else if (topic->isFixedLength()) {
        // offset is the position behind the last member written, and each branch below must leave
        // it there. The following members' gaps and addresses are constants computed from it, so
        // one wrong step would shift the rest of the topic.
        const std::uint64_t length = lenPackedFixed(topic, 0);
        std::uint64_t offset = 0;
        for (std::size_t i = 0; i < types.size(); ++i) {
            const std::string member = "m_" + topic->m_members[i].m_name;
            AnyType* base = resolved(types[i]);
            AnyType* scalar = copiedScalar(base);
            FixedBlock block;
            if (scalar == nullptr && fixedBlockAt(types[i], offset, block)) {
                // A nested structure: its items at their offsets in the topic.
                if (block.start > offset) {
                    // block.start already includes the alignment for this offset. From offset 5 to
                    // a start of 8, the three bytes 5 to 7 are cleared.
                    statements += line(2, "memset(ptrDist + " + dec(offset) + ", 0, " +
                                              dec(block.start - offset) + ");");
                }
                statements += packItems(block, member, "ptrDist", block.start, 2);
                offset = block.start + block.span;
                continue;
            }
            // The loop below is right only if a constant stride ends exactly where lenPackedFixed
            // puts the end. At offset 4, with alignment 8, span 16 and 3 elements, the run starts
            // at 8 and must end at 56. Any other result sends the array to its helper instead.
            if (scalar == nullptr && base->m_Kind == ARRAY_TYPE &&
                fixedRun(static_cast<Array*>(base)->m_elementType, block) &&
                lenPackedFixed(types[i], offset) ==
                    alignUp(offset, block.alignment) +
                        block.span * static_cast<Array*>(base)->m_elementCount) {
                // An array of structures: one element after another at a constant stride.
                auto* array = static_cast<Array*>(base);
                const std::uint64_t at = alignUp(offset, block.alignment);
                if (at > offset) {
                    statements += line(
                        2, "memset(ptrDist + " + dec(offset) + ", 0, " + dec(at - offset) + ");");
                }
                const std::size_t d = array->m_dimensions.size();
                // The braces give p a scope of its own, so a topic with two such arrays does not
                // declare it twice in one method.
                statements += line(2, "{");
                statements += line(3, "uint8_t* p = ptrDist + " + dec(at) + ";");
                statements += line(3, "for (auto& i0 : " + member + ") {");
                for (std::size_t k = 1; k < d; ++k) {
                    statements += line(static_cast<unsigned>(k + 3),
                                       "for (auto& i" + dec(k) + " : i" + dec(k - 1) + ") {");
                }
                const unsigned inner = static_cast<unsigned>(d + 3);
                statements += packItems(block, "i" + dec(d - 1), "p", 0, inner);
                statements += line(inner, "p += " + dec(block.span) + ";");
                for (std::size_t r = 0; r < d; ++r) {
                    statements += line(static_cast<unsigned>(d + 2 - r), "}");
                }
                statements += line(2, "}");
                offset = at + block.span * array->m_elementCount;
                continue;
            }
            if (scalar == nullptr) {
                // The helper's result is not tested: the length test at the top of pack() has
                // already covered the whole fixed length. The next offset comes from
                // lenPackedFixed, as the generator cannot know what the helper will return.
                buildPackF(types[i]);
                statements += line(2, PACK_F_NAME(types[i]) + "(" + member + ", ptrDist," +
                                          dec(offset) + ", lenbuf);");
                offset = lenPackedFixed(types[i], offset);
                continue;
            }
            // A 4-byte member at offset 5 with alignment 4 moves to (5 + 3) / 4 * 4 = 8. Bytes 5
            // to 7 are zeroed, the value is copied to 8, and the next member starts from 12.
            const std::uint64_t at =
                base->m_size == 1 ? offset : alignUp(offset, base->m_alignment);
            if (at > offset) {
                // The gap is written too: a reused buffer must not send what it held before.
                statements +=
                    line(2, "memset(ptrDist +" + dec(offset) + ",0," + dec(at - offset) + ");");
            }
            if (scalar->m_Kind == FLOAT_128_TYPE) {
                // The runtime writes the 10 value bytes and zeros for the padding the memory
                // holds, so equal values pack to equal bytes.
                statements += line(2, PACK_F_NAME(types[i]) + "(" + member + ", ptrDist," +
                                          dec(at) + ", lenbuf);");
            } else if (at == 0) {
                statements +=
                    line(2, "memcpy(ptrDist, &" + member + "," + dec(base->m_size) + ");");
            } else {
                statements += line(2, "memcpy(ptrDist +" + dec(at) + ",&" + member + "," +
                                          dec(base->m_size) + ");");
            }
            offset = at + base->m_size;
        }
        lengthTest = line(2, "if (in_lenbuf < " + dec(length + 4) + ") return 0;");
        result = line(2, "return " + dec(length + 4) + ";");
    } else {
        statements += line(2, "unsigned pos = 0;");
        for (std::size_t i = 0; i < types.size(); ++i) {
            buildPackF(types[i]);
            statements += line(2, "pos = " + PACK_F_NAME(types[i]) + "(m_" +
                                      topic->m_members[i].m_name + ", ptrDist, pos, lenbuf);");
            // Here the last member is tested as well, unlike in a structure's helper: the result
            // is pos+4, which would turn a failed 0 into a length of 4.
            statements += line(2, "if (pos == 0) return 0;");
        }
        // The full length is unknown until the members are packed, so only the header's room is
        // tested here. The test must come before lenbuf is computed: with in_lenbuf at 3, the
        // unsigned in_lenbuf - 4 would wrap to a huge value and defeat the checks in the helpers.
        lengthTest = line(2, "if (in_lenbuf < 4) return 0;");
        result = line(2, "return pos+4;");
    }
    std::string text = head + lengthTest;
    // lenbuf, and ptrDist below, are declared only when the statements mention them, so a topic
    // made of plain copies gets no unused lenbuf. A new kind of statement has to use these exact
    // names to have them declared.
    if (usesName(statements, "lenbuf")) {
        text += line(2, "unsigned lenbuf = in_lenbuf - 4;");
    }
    text += line(2, "memcpy(to_buf,(void*)&VEXA_PACK::ex_CDR_HEADER_LE,4);");
    if (usesName(statements, "ptrDist")) {
        text += line(2, "uint8_t* ptrDist = (uint8_t*)to_buf+4;");
    }
    *m_source << text << statements << result << line(1, "}");
}

}  // namespace NLX
