// The pack, unpack and skip helpers of unions: the discriminator as one primitive, then the
// member it selects. The cases come in the order of Union::m_cases with the default case last,
// labelled as the union class labels them.
#include "precompiler/packgen/BuildePack.h"

#include "precompiler/frontend/Union.h"
#include "precompiler/packgen/GeneratedLines.h"
#include "precompiler/typegen/CaseLabels.h"
#include "precompiler/typegen/FinalType.h"

#include <functional>

namespace NLX {

using packgen::line;

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// Both the unpack and the next helpers are written with this list, so every body built on it can
// rely on the names UnionObj, from_buf, pos and lenbuf.
Params readParams(const std::string& type) {
    return {{type + "&", "UnionObj"},
            {"const void*", "from_buf"},
            {"unsigned", "pos"},
            {"unsigned", "lenbuf"}};
}

// The switch's cases: one per label, the default-marked one last with "default: " once; body
// gives the statement of case i.
std::string caseLines(Union& unionType, const std::vector<std::string>& labels,
                      const std::function<std::string(std::size_t, const std::string&)>& body) {
    // Text goes into two strings so that default-marked entries can move to the end. With entries
    // A (default), B and C the output runs B, C, A, while body still receives 0 for A, 1 for B and
    // 2 for C. The index is thus the place in m_cases, never the place in the output, and labels
    // must hold at least one label per entry.
    std::string cases;
    std::string deferred;
    bool defaultWritten = false;
    std::size_t i = 0;
    for (const auto& entry : unionType.m_cases) {
        const std::string access =
            "UnionObj.m_" + unionType.m_shortName + ".m_" + entry.second.m_name;
        std::string text = line(3, "case " + labels[i] + ":");
        // A switch may hold one default label, yet several entries can be marked. With A and B
        // both marked, A gets its case label plus the default one and B gets only its case label.
        // With no entry marked, no default is written, and a discriminator that matches no label
        // leaves pos just behind the discriminator.
        if (entry.second.m_default && !defaultWritten) {
            text += line(3, "default: ");
            defaultWritten = true;
        }
        text += line(4, body(i, access)) + line(4, "break;");
        (entry.second.m_default ? deferred : cases) += text;
        ++i;
    }
    return cases + deferred;
}

// Pack and length read the union as UnionObj: the argument when it is set, otherwise the image
// of an unset union. What unpacking gives back is set, and it is the image, which compares
// equal to the unset union.
std::string unsetAsImage(Union& unionType) {
    // Both arms of the conditional are const lvalues of the same type, so the generated reference
    // binds without copying the union. The image is a function-local static, built on the first
    // call and reused afterwards.
    const std::string& type = unionType.m_qualifiedName;
    return line(2, "static const " + type + " image = " + type + "::unsetImage();") +
           line(2, "const " + type + "& UnionObj = UnionArg.m_d_set ? UnionArg : image;");
}

}  // namespace

// The claim comes before the walk over the member types, and a refused one ends the call with
// nothing written. Member types are visited before the union's own text is put together, since its
// switch calls their helpers.
void BuildePack::buildPackF(Union* unionType) {
    if (!claim(PACK_FAMILY, unionType)) {
        return;
    }
    for (AnyType* type : unionType->m_caseTypes) {
        buildPackF(type);
    }
    const std::vector<std::string> labels = caseLabels(*unionType, m_moduleName);
    std::string body = unsetAsImage(*unionType);
    body += line(2, "pos = VEXA_PACK::packPrimitive(UnionObj.m_d, to_buf, pos, lenbuf);");
    // Zero is the failure value of pos. Without this test the member would be packed from position
    // 0, over the start of the buffer, and its result would hide the failure. After the switch no
    // test is needed, because a member's zero is simply returned.
    body += line(2, "if (pos == 0) return 0;");
    body += line(2, "switch (" + switchSubject(*unionType, "UnionObj.m_d") + ") {");
    body += caseLines(*unionType, labels, [this, unionType](std::size_t i, const std::string& a) {
        // The index from caseLines selects from m_caseTypes, so that list must run parallel to
        // m_cases.
        return "pos = " + PACK_F_NAME(unionType->m_caseTypes[i]) + "(" + a +
               ", to_buf, pos, lenbuf);";
    });
    body += line(2, "}");
    body += line(2, "return pos;");
    writeHelper("pack",
                {{"const " + unionType->m_qualifiedName + "&", "UnionArg"},
                 {"void*", "to_buf"},
                 {"unsigned", "pos"},
                 {"unsigned", "lenbuf"}},
                body);
    markWritten(PACK_FAMILY, unionType, BUILD_DONE);
}

// The length is carried as a position: the generated helper takes pos, moves it past the
// discriminator and the selected member, and returns the new position. It has no buffer and
// therefore no test for zero between the steps.
void BuildePack::build_lenPackedF(Union* unionType) {
    if (!claim(LENPACKED_FAMILY, unionType)) {
        return;
    }
    for (AnyType* type : unionType->m_caseTypes) {
        build_lenPackedF(type);
    }
    const std::vector<std::string> labels = caseLabels(*unionType, m_moduleName);
    // The resolved pointer is used when there is one; otherwise the type is looked up by its name.
    AnyType* discriminator =
        unionType->m_discriminatorType != nullptr
            ? unionType->m_discriminatorType
            : unionType->getAnyTypeByString(unionType->m_discriminatorTypeName);
    AnyType* discriminatorBase = finalType(discriminator);
    // The size is fixed while generating and written as a literal: a size of 4 gives
    // lenPackedPrim(pos,4). If finalType yields null, the discriminator's own m_size is taken, so
    // the discriminator itself must not be null then.
    const std::uint64_t discriminatorSize =
        (discriminatorBase != nullptr ? discriminatorBase : discriminator)->m_size;
    std::string body = unsetAsImage(*unionType);
    body +=
        line(2, "pos = VEXA_PACK::lenPackedPrim(pos," + std::to_string(discriminatorSize) + ");");
    body += line(2, "switch (" + switchSubject(*unionType, "UnionObj.m_d") + ") {");
    body += caseLines(*unionType, labels, [this, unionType](std::size_t i, const std::string& a) {
        // No semicolon is added here, unlike in the next writer, so the text from
        // lenPacked_F_NAME2 has to end the statement itself.
        return "pos = " + lenPacked_F_NAME2(unionType->m_caseTypes[i], a, "pos");
    });
    body += line(2, "}");
    body += line(2, "return pos;");
    writeHelper("lenPacked",
                {{"const " + unionType->m_qualifiedName + "&", "UnionArg"}, {"unsigned", "pos"}},
                body);
    markWritten(LENPACKED_FAMILY, unionType, BUILD_DONE);
}

void BuildePack::buildUnPackF(Union* unionType) {
    if (!claim(UNPACK_FAMILY, unionType)) {
        return;
    }
    for (AnyType* type : unionType->m_caseTypes) {
        buildUnPackF(type);
    }
    const std::vector<std::string> labels = caseLabels(*unionType, m_moduleName);
    // One helper is written per encapsulation. The same suffix goes on the helper's name, the
    // discriminator read and the member calls, so a value is read in one byte order all the way
    // down.
    for (VEXA_PACK::EnEncapsulation encapsulation : m_encapsulations) {
        const std::string suffix = m_suffixes[encapsulation];
        std::string body;
        // The discriminator is read straight into the caller's object, because the switch and the
        // member that follows depend on it.
        body += line(2, "pos = VEXA_PACK::unpackPrimitive" + suffix +
                            "(UnionObj.m_d, from_buf, pos, lenbuf);");
        body += line(2, "if (pos == 0) return 0;");
        body += line(2, "switch (" + switchSubject(*unionType, "UnionObj.m_d") + ") {");
        body += caseLines(*unionType, labels,
                          [this, unionType, &suffix](std::size_t i, const std::string& a) {
                              return "pos = " + UNPACK_F_NAME(unionType->m_caseTypes[i]) + suffix +
                                     "(" + a + ", from_buf, pos, lenbuf);";
                          });
        body += line(2, "}");
        // The flag is raised only after the member was read too. When a member fails, m_d may
        // already hold the new discriminator, but m_d_set keeps its earlier value.
        body += line(2, "if (pos != 0) UnionObj.m_d_set = true;");
        body += line(2, "return pos;");
        writeHelper("unpack" + suffix, readParams(unionType->m_qualifiedName), body);
    }
    markWritten(UNPACK_FAMILY, unionType, BUILD_DONE);
}

void BuildePack::buildNextF(Union* unionType) {
    if (!claim(NEXT_FAMILY, unionType)) {
        return;
    }
    for (AnyType* type : unionType->m_caseTypes) {
        buildNextF(type);
    }
    const std::vector<std::string> labels = caseLabels(*unionType, m_moduleName);
    AnyType* discriminator =
        unionType->m_discriminatorType != nullptr
            ? unionType->m_discriminatorType
            : unionType->getAnyTypeByString(unionType->m_discriminatorTypeName);
    // Spelled as the union class spells m_d, seen from this module's section.
    const std::string discriminatorType = discriminator->getRealType(m_moduleName);
    for (VEXA_PACK::EnEncapsulation encapsulation : m_encapsulations) {
        const std::string suffix = m_suffixes[encapsulation];
        std::string body;
        // Skipping reads the discriminator into a local, so m_d and m_d_set of UnionObj stay as
        // they were. Only the choice of the member to skip depends on it.
        body += line(2, discriminatorType + " discr{};");
        body += line(
            2, "pos = VEXA_PACK::unpackPrimitive" + suffix + "(discr, from_buf, pos, lenbuf);");
        body += line(2, "if (pos == 0) return 0;");
        body += line(2, "switch (" + switchSubject(*unionType, "discr") + ") {");
        body += caseLines(*unionType, labels,
                          [this, unionType, encapsulation](std::size_t i, const std::string& a) {
                              // The encapsulation itself is passed here, not the suffix, and
                              // NEXT_F_NAME forms the whole call from it.
                              return "pos = " +
                                     NEXT_F_NAME(unionType->m_caseTypes[i], a, "from_buf", "pos",
                                                 "lenbuf", encapsulation) +
                                     ";";
                          });
        body += line(2, "}");
        body += line(2, "return pos;");
        writeHelper("next" + suffix, readParams(unionType->m_qualifiedName), body);
    }
    markWritten(NEXT_FAMILY, unionType, BUILD_NOT_NEEDED);
}

}  // namespace NLX
