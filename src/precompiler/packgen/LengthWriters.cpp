// The packed length of variable-size data: lenPacked() of a variable-size topic, the lenPacked
// helpers of structures, maps, sequences and arrays, and getKeyPos, which walks the topic the
// same way up to its last key. Every length is exactly what pack writes: an empty sequence
// ends after its count word, whatever its elements' alignment.
#include "precompiler/packgen/BuildePack.h"

#include "precompiler/frontend/Array.h"
#include "precompiler/frontend/Map.h"
#include "precompiler/frontend/Sequence.h"
#include "precompiler/frontend/Structure.h"
#include "precompiler/frontend/Union.h"
#include "precompiler/packgen/GeneratedLines.h"
#include "precompiler/typegen/FinalType.h"

#include "common/nlx/Logger.h"

namespace NLX {

using packgen::dec;
using packgen::line;
using packgen::usesName;

namespace {

// Primitives, enumerations and bit sets: one value of their size at their alignment.
bool simple(const AnyType* base) {
    return isPrimitive(base->m_Kind) || base->m_Kind == ENUMERATION_TYPE ||
           base->m_Kind == BITSET_TYPE;
}

// Looks one level down only: an array whose element type resolves to another array is not simple,
// and its length is left to a generated helper. The argument must already be resolved, since its
// kind is tested directly.
bool simpleArray(AnyType* base) {
    return base->m_Kind == ARRAY_TYPE && simple(resolved(static_cast<Array*>(base)->m_elementType));
}

// Sequences the runtime measures or the call text measures inline.
bool inlineSequence(AnyType* base) {
    if (base->m_Kind != SEQUENCE_TYPE) {
        return false;
    }
    AnyType* element = resolved(static_cast<Sequence*>(base)->m_elementType);
    return simple(element) || element->m_Kind == STRING_TYPE;
}

using Params = std::vector<std::pair<std::string, std::string>>;

// The parameters shared by the lenPacked helpers written here: the object by const reference and
// the start position by value. A helper returns the position where the object ends, not its
// length, so calls can be chained through pos.
Params lengthParams(const std::string& type, const char* object) {
    return {{"const " + type + "&", object}, {"unsigned", "pos"}};
}

// Both values are pieces of generated text, a constant or an expression: the first is the key's
// offset, the second its length. Key 1 with "8" and "4" gives key_pos[1].first = 8;
// key_pos[1].second = 4;
std::string keyPair(std::size_t key, const std::string& first, const std::string& second) {
    return "key_pos[" + dec(key) + "].first = " + first + "; key_pos[" + dec(key) +
           "].second = " + second + ";";
}

}  // namespace

// Returns the text of an expression for the position where the object ends, with its closing
// semicolon, so it can only stand at the end of a statement. isSimple comes back true just when
// the text depends on the position alone and never names the object: single values and arrays of
// them.
std::string BuildePack::lenPacked_F_NAME2(AnyType* type, const std::string& object,
                                          const std::string& position, bool& isSimple) {
    AnyType* base = resolved(type);
    isSimple = true;
    if (simple(base)) {
        return "VEXA_PACK::lenPackedPrim(" + position + "," + dec(base->m_size) + ");";
    }
    if (base->m_Kind == SEQUENCE_TYPE) {
        AnyType* element = resolved(static_cast<Sequence*>(base)->m_elementType);
        if (simple(element)) {
            // The runtime aligns the first element even when there is none; pack does not.
            isSimple = false;
            // The empty case has to stop right after the 4-byte count. From position 0 an empty
            // sequence of 8-byte elements ends at 4; aligning for an element that is not there
            // would give 8 and move whatever follows.
            return "(" + object + ".size() ? VEXA_PACK::lenPackedVct(" + position + "," +
                   dec(element->m_size) + ",(unsigned)" + object +
                   ".size()) : VEXA_PACK::lenPackedPrim(" + position + ",4));";
        }
    }
    if (simpleArray(base)) {
        AnyType* element = resolved(static_cast<Array*>(base)->m_elementType);
        // One call covers the whole array: the start is aligned for one element and the full size
        // added, because elements of equal size leave no gaps between them.
        return "VEXA_PACK::lenPacked(" + position + "," + dec(element->m_alignment) + "," +
               dec(base->m_size) + ");";
    }
    isSimple = false;
    // Sequences of simple elements have returned above, so of the inline sequences only those of
    // strings get here. The runtime has to read the object itself, as each string's length counts.
    if (base->m_Kind == STRING_TYPE || inlineSequence(base)) {
        return "VEXA_PACK::lenPacked(" + object + ", " + position + ");";
    }
    // This names a generated helper, so build_lenPackedF must have run for the type before the
    // text that calls it is written.
    return helperNamespace(LENPACKED_FAMILY, base) + "::lenPacked(" + object + ", " + position +
           ");";
}

std::string BuildePack::lenPacked_F_NAME2(AnyType* type, const std::string& object,
                                          const std::string& position) {
    bool isSimple = false;
    return lenPacked_F_NAME2(type, object, position, isSimple);
}

// Appends a statement that moves the generated variable pos past the object, where
// lenPacked_F_NAME2 gives only the expression. The text expects a variable named pos in scope.
// Single values and arrays of them are written out directly, without a helper.
void BuildePack::lenPackedChanged(AnyType* type, const std::string& object, std::string& out,
                                  unsigned level) {
    AnyType* base = resolved(type);
    if (simple(base)) {
        out += line(level, base->m_size == 1
                               ? std::string("pos += 1;")
                               : "pos = VEXA_PACK::lenPackedPrim(pos," + dec(base->m_size) + ");");
        return;
    }
    if (simpleArray(base)) {
        auto* array = static_cast<Array*>(base);
        const std::uint64_t element = resolved(array->m_elementType)->m_size;
        // Only the first element can need padding; the others follow it without gaps and are added
        // as one constant. Five 4-byte elements from position 6: the first takes 8 to 12, then pos
        // += 16 gives 28. For a count of one the second statement is left out.
        out += line(level, "pos = VEXA_PACK::lenPackedPrim(pos," + dec(element) + ");");
        if (array->m_elementCount > 1) {
            out += line(level, "pos +=" + dec(element * (array->m_elementCount - 1)) + ";");
        }
        return;
    }
    out += line(level, "pos = " + lenPacked_F_NAME2(type, object, "pos"));
}

// Writes the helper for a type that needs one, choosing the overload by the resolved kind. Single
// values and strings fall to the default and get none, since the call text measures them through
// the runtime. The overloads come back here for their members or elements.
void BuildePack::build_lenPackedF(AnyType* type) {
    AnyType* base = resolved(type);
    switch (base->m_Kind) {
        case MAP_TYPE:
            build_lenPackedF(static_cast<Map*>(base));
            break;
        case SEQUENCE_TYPE:
            build_lenPackedF(static_cast<Sequence*>(base));
            break;
        case ARRAY_TYPE:
            build_lenPackedF(static_cast<Array*>(base));
            break;
        case UNION_TYPE:
            build_lenPackedF(static_cast<Union*>(base));
            break;
        case STRUCTURE_TYPE:
            build_lenPackedF(static_cast<Structure*>(base));
            break;
        default:
            break;
    }
}

void BuildePack::build_lenPackedF(Structure* structure) {
    if (!claim(LENPACKED_FAMILY, structure)) {
        return;
    }
    std::vector<AnyType*> types;
    for (const MemberAgregate& member : structure->m_members) {
        types.push_back(structure->getAnyTypeByString(member.m_typeName));
        // Member helpers are built before this structure's body is written, so that the calls in
        // the body find them declared.
        build_lenPackedF(types.back());
    }
    std::string body;
    for (std::size_t i = 0; i < types.size(); ++i) {
        lenPackedChanged(types[i], "StructObj.m_" + structure->m_members[i].m_name, body, 2);
    }
    body += line(2, "return pos;");
    writeHelper("lenPacked", lengthParams(structure->m_qualifiedName, "StructObj"), body);
    markWritten(LENPACKED_FAMILY, structure, BUILD_DONE);
}

void BuildePack::build_lenPackedF(Map* map) {
    if (!claim(LENPACKED_FAMILY, map)) {
        return;
    }
    // The key first: a key needing a helper of its own would otherwise be called undeclared.
    build_lenPackedF(map->m_keyType);
    build_lenPackedF(map->m_valueType);
    std::string entry;
    // The entry's statements are made before the loop head is written, because whether they name
    // member decides if the loop needs the (void) line.
    lenPackedChanged(map->m_keyType, "member.first", entry, 3);
    lenPackedChanged(map->m_valueType, "member.second", entry, 3);
    std::string body = line(2, "pos = VEXA_PACK::lenPackedPrim(pos,4);");
    body += line(2, "for (const auto& member : VEXA_PACK::entries(MapObj)) {");
    // With keys and values of fixed simple types the statements move pos without looking at the
    // entry. The loop still runs once per entry, as padding between key and value depends on the
    // position, and the loop variable would then be unused.
    if (!usesName(entry, "member")) {
        body += line(3, "(void)member;");
    }
    body += entry;
    body += line(2, "}");
    body += line(2, "return pos;");
    writeHelper("lenPacked", lengthParams(cppSpelling(map), "MapObj"), body);
    markWritten(LENPACKED_FAMILY, map, BUILD_DONE);
}

void BuildePack::build_lenPackedF(Sequence* sequence) {
    if (!claim(LENPACKED_FAMILY, sequence)) {
        return;
    }
    AnyType* elementType = sequence->m_elementType;
    build_lenPackedF(elementType);
    AnyType* element = resolved(elementType);
    std::string body = line(2, "pos = VEXA_PACK::lenPackedPrim(pos,4);");
    if (simple(element)) {
        // Written for applications; generated code measures these sequences inline.
        const std::uint64_t size = element->m_size;
        body += line(2, "uint32_t size = (uint32_t)VectorObj.size();");
        // After the count word pos is a multiple of 4, so elements of 1, 2 or 4 bytes start there
        // without padding and an empty sequence adds 0.
        if (size <= 4) {
            body += line(2, "pos += " + dec(size) + "*size;");  // after the count, 4-aligned
        } else {
            // Larger elements may need padding after the count, which an empty sequence must not
            // get; the test also keeps the unsigned size - 1 from wrapping. Three 8-byte elements
            // from position 0: the count ends at 4, the first element at 16, the last at 32.
            body += line(2, "if (size != 0) {");
            body += line(3, "pos = VEXA_PACK::lenPackedPrim(pos," + dec(size) + ");");
            body += line(3, "pos += " + dec(size) + "*(size - 1);");
            body += line(2, "}");
        }
    } else if (simpleArray(element)) {
        // Arrays of simple elements lie back to back, each a whole number of scalars long, so the
        // sequence is measured as one long array aligned once for the scalar. Three arrays of two
        // 8-byte values after a count ending at 4 start at 8 and end at 56.
        AnyType* scalar = resolved(static_cast<Array*>(element)->m_elementType);
        body += line(2, "if (VectorObj.size() != 0) {");
        body += line(3, "pos = VEXA_PACK::lenPacked(pos," + dec(scalar->m_alignment) +
                            ",(unsigned)(" + dec(element->m_size) + "*VectorObj.size()));");
        body += line(2, "}");
    } else {
        body += line(2, "for (const auto& j : VectorObj) {");
        std::string step;
        lenPackedChanged(elementType, "j", step, 3);
        if (!usesName(step, "j")) {
            body += line(3, "(void)j;");
        }
        body += step;
        body += line(2, "}");
    }
    body += line(2, "return pos;");
    writeHelper("lenPacked", lengthParams(cppSpelling(sequence), "VectorObj"), body);
    markWritten(LENPACKED_FAMILY, sequence, BUILD_DONE);
}

void BuildePack::build_lenPackedF(Array* array) {
    if (!claim(LENPACKED_FAMILY, array)) {
        return;
    }
    build_lenPackedF(array->m_elementType);
    const std::size_t d = array->m_dimensions.size();
    // The innermost loop variable, which stands for one element. With two dimensions it is i1, the
    // loops open at levels 2 and 3, and the step is written at level 4.
    const std::string last = "i" + dec(d - 1);
    std::string step;
    lenPackedChanged(array->m_elementType, last, step, static_cast<unsigned>(d + 2));
    std::string body;
    if (usesName(step, last)) {
        // Element by element, each by reference: elements may be strings or containers.
        body += line(2, "for (const auto& i0 : ArrayObj) {");
        for (std::size_t k = 1; k < d; ++k) {
            body += line(static_cast<unsigned>(k + 2),
                         "for (const auto& i" + dec(k) + " : i" + dec(k - 1) + ") {");
        }
        body += step;
        // Closes the loops from the innermost outwards: levels 3 and 2 for two dimensions.
        for (std::size_t r = 0; r < d; ++r) {
            body += line(static_cast<unsigned>(d + 1 - r), "}");
        }
    } else {
        // Elements whose length depends on the position only (arrays of simple elements).
        step.clear();
        // The step is made again because it now sits at level 3 whatever the number of dimensions:
        // one flat loop runs over the total element count, and no element is looked at.
        lenPackedChanged(array->m_elementType, last, step, 3);
        body += line(2, "for (size_t i0 = 0; i0 < " + dec(array->m_elementCount) + "; i0++) {");
        body += step;
        body += line(2, "}");
    }
    body += line(2, "return pos;");
    writeHelper("lenPacked", lengthParams(array->m_qualifiedName, "ArrayObj"), body);
    markWritten(LENPACKED_FAMILY, array, BUILD_DONE);
}

// Appends the getKeyPos statements for one member. Structures are opened up in place instead of
// being measured by their helper, so that keys inside them can be found by path; other kinds move
// pos on and, when they are a key, store its offset and length. located counts the keys found so
// far, including those the caller found in the fixed prefix.
void BuildePack::genBody_getKeyPos(AnyType* type, const std::string& path,
                                   const std::vector<std::string>& keyPaths, unsigned& located,
                                   std::string& out, unsigned level, bool& shiftUsed) {
    auto keyAt = [&keyPaths, &path]() -> long {
        // The path here has the form m_a.m_b, so the key paths go through replaceLiteral before
        // they are compared.
        for (std::size_t i = 0; i < keyPaths.size(); ++i) {
            if (replaceLiteral(keyPaths[i]) == path) {
                return static_cast<long>(i);
            }
        }
        return -1;
    };
    AnyType* base = resolved(type);
    if (base->m_Kind == STRUCTURE_TYPE) {
        auto* structure = static_cast<Structure*>(base);
        for (const MemberAgregate& member : structure->m_members) {
            // Once the last key is found nothing more is generated, since later members cannot
            // change its position.
            if (located >= keyPaths.size()) {
                return;
            }
            genBody_getKeyPos(structure->getAnyTypeByString(member.m_typeName),
                              path + ".m_" + member.m_name, keyPaths, located, out, level,
                              shiftUsed);
        }
        return;
    }
    const long key = keyAt();
    if (base->m_Kind == STRING_TYPE) {
        if (key >= 0) {
            // The pair spans the length word, which lies at pos rounded up to 4.
            shiftUsed = true;
            // The old position is saved because the next statement overwrites pos. From position 6
            // the shift is 2, so the key starts at 8 and its length is the new pos minus 8,
            // without the padding.
            out += line(level, "pos_old = pos;");
            out += line(level, "shift = pos%4;");
            out += line(level, "if (shift != 0) shift = 4 - shift;");
        }
        out += line(level, "pos = VEXA_PACK::lenPacked(Obj." + path + ", pos);");
        if (key >= 0) {
            out += line(level, keyPair(static_cast<std::size_t>(key), "pos_old + shift",
                                       "pos - (pos_old + shift)"));
            ++located;
        }
        return;
    }
    if (base->m_Kind == MAP_TYPE || base->m_Kind == SEQUENCE_TYPE || base->m_Kind == UNION_TYPE ||
        !(simple(base) || simpleArray(base))) {
        // Never a key (the keys are checked before); only stepped over.
        out += line(level, "pos = " + lenPacked_F_NAME2(base, "Obj." + path, "pos"));
        return;
    }
    lenPackedChanged(base, "Obj." + path, out, level);
    if (key >= 0) {
        // Counting back from the end leaves the padding out: an 8-byte key met at position 4 moves
        // pos to 16, and its pair is 16 - 8 = 8 and 8.
        out += line(level, keyPair(static_cast<std::size_t>(key), "pos - " + dec(base->m_size),
                                   dec(base->m_size)));
        ++located;
    }
}

// Writes lenPacked, maxlenPacked and, for a topic with keys, getKeyPos. The leading fixed-size
// members are laid out now, as constants; from the first variable-size member on, positions are
// computed by the generated code, even for fixed-size members. The topic must have a variable-size
// member, because the declaration of pos is written when the first one is met.
void BuildePack::lenPacked(Structure* topic) {
    const std::string name = className(topic);
    m_shiftDeclared = false;
    const std::vector<std::string>& keys = topic->m_keyPaths;
    const std::size_t k = keys.size();
    std::vector<std::uint32_t> keyOffsets(k, 0);
    std::vector<std::uint32_t> keyLengths(k, 0);
    const std::string keyPosHead =
        "std::vector<std::pair<unsigned,unsigned> > getKeyPos(const " + name + "& Obj)";

    std::string length = line(1, "unsigned " + name + "::" + "lenPacked() const {");
    std::string keyPos;   // getKeyPos body after its first lines
    std::string located;  // getKeyPos statements after "unsigned pos"
    unsigned count = 0;
    bool prefix = true;
    std::uint64_t prefixEnd = 0;
    for (const MemberAgregate& member : topic->m_members) {
        AnyType* type = topic->getAnyTypeByString(member.m_typeName);
        build_lenPackedF(type);
        const std::string object = "m_" + member.m_name;
        if (prefix && type->isFixedLength()) {
            // This walk compares key paths with the plain member names, without the m_ that
            // genBody_getKeyPos puts in its paths. With a 1-byte member and an 8-byte key aligned
            // to 8, the key gets offset 8 and length 8, and the prefix ends at 16.
            prefixEnd = k != 0 ? lenPackedFixed(type, prefixEnd, keys, member.m_name, keyOffsets,
                                                keyLengths)
                               : lenPackedFixed(type, prefixEnd);
            continue;
        }
        if (prefix) {
            prefix = false;
            for (std::size_t i = 0; i < k; ++i) {
                // A length still at 0 means the key was not met in the prefix; it is left for
                // genBody_getKeyPos to find.
                if (keyLengths[i] != 0) {
                    keyPos += line(2, keyPair(i, dec(keyOffsets[i]), dec(keyLengths[i])));
                    ++count;
                }
            }
            length += line(2, "unsigned pos = " + dec(prefixEnd) + ";");
        }
        lenPackedChanged(type, object, length, 2);
        if (count < k) {
            genBody_getKeyPos(type, object, keys, count, located, 2, m_shiftDeclared);
        }
    }
    *m_source << length << line(2, "return pos+4;") << line(1, "}")
              << line(1, "unsigned " + name + "::" + "maxlenPacked() {")
              << line(2, "return (unsigned)0;") << line(1, "}");
    if (k == 0) {
        return;
    }
    log("Генерируем описание метода getKeyPos для топика ", name);
    *m_header << line(1, keyPosHead + ";") << "\n";
    log("Генерируем определение метода getKeyPos (начало) для топика ", name);
    std::string text = line(1, keyPosHead + " {");
    text += line(2, "std::pair<unsigned,unsigned> kp(0,0);");
    // The pairs stand in the order of m_keyPaths, not in the order of the members. Offsets count
    // from the first data byte, so the 4 bytes that lenPacked adds at its end are not in them.
    text += line(2, "std::vector<std::pair<unsigned,unsigned> > key_pos(" + dec(k) + ", kp);");
    text += keyPos;
    if (located.find("Obj.") == std::string::npos) {
        // Every key lies at a constant position: in the fixed prefix, or in a nested
        // structure's own fixed prefix.
        text += line(2, "(void)Obj;");
    }
    // When the prefix holds all the keys there is nothing to walk and pos is not declared.
    // Otherwise it starts at the end of the prefix, as in lenPacked, and the two string variables
    // are declared only if a string key was located.
    if (!located.empty()) {
        text += line(2, "unsigned pos = " + dec(prefixEnd) + ";");
        if (m_shiftDeclared) {
            text += line(2, "unsigned pos_old = 0;");
            text += line(2, "unsigned shift = 0;");
            m_shiftDeclared = false;
        }
        text += located;
    }
    text += line(2, "return key_pos;");
    text += line(1, "}");
    *m_source << text;
}

}  // namespace NLX
