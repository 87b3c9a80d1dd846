// The declaration pass: one type at a time in declaration order, each into the text buffer of
// its group, and the enumerations of a module in both of their forms.
#include "precompiler/typegen/GeneratedText.h"
#include "precompiler/typegen/XML_VEXA_parser.h"

#include "precompiler/packgen/BuildePack.h"
#include "precompiler/typegen/BuildStruct.h"
#include "precompiler/typegen/BuildUnion.h"
#include "precompiler/typegen/CommentText.h"
#include "precompiler/typegen/FinalType.h"
#include "precompiler/typegen/GeneratorError.h"
#include "precompiler/typegen/IntegerLiteral.h"
#include "precompiler/typegen/NameCheck.h"

#include "Indent.h"

#include <algorithm>
#include <set>

namespace NLX {

namespace {

using R = ResourceDDS::res;

}  // namespace

// Works on a copy of the module's topic names, so the additions last for this one check. A fault
// ends in refuse(), which throws; callers must therefore check a type before they write any text
// for it.
void XML_VEXA_parser::checkTypeName(const AnyType* type) {
    // Besides the module's own topic names: the topic and union classes of the module spell the
    // type unqualified, after their own functions; and generated code spells other modules'
    // types from their namespace's first name on, which a type of that name would hide. A type
    // named like a namespace beside it would be declared twice.
    std::set<std::string> taken = m_topicNames;
    taken.insert(topicClassNames().begin(), topicClassNames().end());
    taken.insert(unionClassNames().begin(), unionClassNames().end());
    taken.insert(m_namespaceHeads.begin(), m_namespaceHeads.end());
    // The lookup uses the qualified name, but the short name is what gets reserved: with a
    // namespace A::B in the model, a type A::B is refused because B is now among the taken names.
    if (m_namespaces.count(type->m_qualifiedName) != 0) {
        taken.insert(type->m_shortName);
    }
    // An empty fault means the name is usable; otherwise the text is worked into the middle of the
    // refusal sentence.
    const std::string fault = nameFault(type->m_shortName, taken);
    if (!fault.empty()) {
        refuse("Модуль " + m_currentModule + ", тип " + type->m_qualifiedName + ": имя " +
               type->m_shortName + " " + fault + "; " + renameAdvice(type->m_shortName));
    }
}

void XML_VEXA_parser::writeTypedef(std::ostringstream& out, const std::string& target,
                                   const AnyType* type) {
    out << "typedef " << target << " " << type->m_shortName << ";";
    if (!type->m_definition.empty()) {
        out << " /**< " << commentText(type->m_definition) << " */";
    }
    out << "\n";
}

// Sends one type to the buffer or builder of its kind. Types of other modules are skipped, and so
// is every kind up to ENUMERATION_TYPE, which makes the order of the TypeKind values matter here:
// enumerations are written by createEnumDeclarations instead. The name is checked before the
// switch, so a refused name leaves no heading behind.
void XML_VEXA_parser::createALLDeclarations(AnyType* type) {
    if (type->m_moduleName != m_currentModule || type->m_Kind <= ENUMERATION_TYPE) {
        return;
    }
    checkTypeName(type);
    switch (type->m_Kind) {
        case MAP_TYPE:
        case SEQUENCE_TYPE:
        case ARRAY_TYPE:
            // The flag is only read here; createContainerDeclarations clears it, so the heading
            // precedes the first container alone. Strings work the same way through m_firstString
            // and their own createDeclarations.
            if (m_firstContainer) {
                m_containers << m_templates.getStr(R::T12, 0, -1) << "\n";
            }
            createContainerDeclarations(type);
            break;
        case STRING_TYPE:
            if (m_firstString) {
                m_strings << m_templates.getStr(R::T14, 0, -1) << "\n";
            }
            createDeclarations(static_cast<String*>(type));
            break;
        case BITSET_TYPE: {
            const auto* bitset = static_cast<const BitSet*>(type);
            // Checked ahead of the headings, so that a refusal comes before any bit set text
            // reaches the buffers.
            checkBitSet(*bitset);
            if (m_firstBitSet) {
                Indent::close();
                m_forwardDeclarations << m_templates.getStr(R::T11, 0, -1) << "\n";
                m_classBodies << m_templates.getStr(R::T4, 0, -1) << "\n";
                m_firstBitSet = false;
            }
            createDeclarations(bitset);
            break;
        }
        case ALIAS_TYPE: {
            log(Logger::SEV_DEBUG_2, "Генерируем описание и алиаса ", type->m_qualifiedName);
            auto* alias = static_cast<Alias*>(type);
            // The buffer of the kind the chain ends in: an alias of an alias of a container
            // must follow the container's typedef, an alias of a union the union's
            // forward declaration.
            const AnyType* target = finalType(alias);
            // An incomplete chain gives a null target, which is mapped to NO_TYPE instead of being
            // dereferenced.
            const TypeKind kind = target != nullptr ? target->m_Kind : NO_TYPE;
            if (isPrimitive(kind)) {
                if (m_firstAlias) {
                    m_primitiveAliases << m_templates.getStr(R::T15, 0, -1) << "\n";
                    m_firstAlias = false;
                }
                createDeclarations(alias, m_primitiveAliases);
            } else if (kind == MAP_TYPE || kind == SEQUENCE_TYPE || kind == ARRAY_TYPE) {
                createDeclarations(alias, m_containers);
            } else if (kind == STRING_TYPE) {
                createDeclarations(alias, m_strings);
            } else if (kind == ENUMERATION_TYPE) {
                // The same buffer that createEnumDeclarations fills. Text is only ever appended
                // there, so the enumerations must be written first for this typedef to follow the
                // type it names.
                createDeclarations(alias, m_enumerations);
            } else if (kind == UNION_TYPE) {
                createDeclarations(alias, m_unionForwardDeclarations);
            } else {
                // What remains, such as an alias of a structure or bit set, needs only the forward
                // declaration of its target to stand earlier in this buffer.
                createDeclarations(alias, m_forwardDeclarations);
            }
            break;
        }
        case UNION_TYPE:
            log(Logger::SEV_DEBUG_2, "Генерируем описания и методы объединения типа ",
                type->m_shortName);
            // The flag belongs to the union builder and is not changed here, so the headings must
            // be written before compile() is called. The structure case below follows the same
            // pattern.
            if (m_buildUnion->m_firstUnion) {
                Indent::close();
                m_unionForwardDeclarations << m_templates.getStr(R::T10, 0, -1) << "\n";
                m_classBodies << m_templates.getStr(R::T5, 0, -1) << "\n";
            }
            m_buildUnion->compile(static_cast<Union*>(type), m_currentModule);
            break;
        case STRUCTURE_TYPE:
            log(Logger::SEV_DEBUG_2, "Генерируем описания и методы структуры типа ",
                type->m_qualifiedName);
            if (m_buildStruct->m_firstStructure) {
                Indent::close();
                m_forwardDeclarations << m_templates.getStr(R::T1, 0, -1) << "\n";
                m_classBodies << m_templates.getStr(R::T3, 0, -1) << "\n";
            }
            m_buildStruct->compile(static_cast<Structure*>(type), m_currentModule);
            // Called for every structure that reaches this case, after its class has been
            // compiled; m_isTopic is not tested at this point.
            m_buildPack->createTopic(static_cast<Structure*>(type));
            break;
        default:
            break;
    }
}

// The typedef names the direct target, not the end of the chain: for B, an alias of A, which is an
// alias of Int16, it is written in terms of A. Only the choice of buffer, made by the caller,
// looks at the final type. Without a target pointer the stored target name is used as it stands.
void XML_VEXA_parser::createDeclarations(Alias* alias, std::ostringstream& out) {
    // Seen from this module: another module's types qualified, the base strings and the
    // primitives by their C++ spelling.
    AnyType* target = alias->getAnyTypePtrBase();
    const std::string text =
        target != nullptr ? target->getRealType(m_currentModule) : alias->m_targetTypeName;
    writeTypedef(out, text, alias);
}

// Clears m_firstString before the early return, so the base strings count as the first string too.
// They get no typedef, since aliases already refer to them by their C++ spelling.
void XML_VEXA_parser::createDeclarations(String* text) {
    m_firstString = false;
    if (text->m_shortName == "String8" || text->m_shortName == "String32") {
        return;
    }
    log(Logger::SEV_DEBUG_2, "Генерируем описание строки ", text->m_shortName);
    // The bound is the model's business, not the typedef's: std::string<16> does not compile.
    const AnyType* character = finalType(text->getAnyTypeByString(text->m_elementTypeName));
    const TypeKind kind = character != nullptr ? character->m_Kind : NO_TYPE;
    if (kind != CHAR_8_TYPE && kind != CHAR_32_TYPE) {
        refuse("Модуль " + m_currentModule + ", строка " + text->m_qualifiedName +
               ": тип символа " + text->m_elementTypeName +
               " не Char8, не Char32 и не алиас одного из них");
    }
    // After the check above only two kinds are left, so anything but Char8 is Char32 here.
    writeTypedef(m_strings, kind == CHAR_8_TYPE ? "std::string" : "std::wstring", text);
}

// Relies on m_cppTypeText having been filled before this pass; the text is copied into the typedef
// without being checked.
void XML_VEXA_parser::createContainerDeclarations(const AnyType* type) {
    m_firstContainer = false;
    log(Logger::SEV_DEBUG_2, "Генерируем описание контейнера ", type->m_shortName);
    writeTypedef(m_containers, type->m_cppTypeText, type);
}

// Stops at the first fault by throwing, and writes nothing itself. Names are compared within this
// one enumeration, so two enumerations may share an enumerator name. Two enumerators with equal
// values pass as well.
void XML_VEXA_parser::checkEnumeration(const Enumeration& enumeration) {
    checkTypeName(&enumeration);
    const std::string head =
        "Модуль " + m_currentModule + ", перечисление " + enumeration.m_qualifiedName;
    if (enumeration.m_enumerators.empty()) {
        refuse(head + " не содержит элементов");
    }
    std::set<std::string> names;
    for (const Enumerator& enumerator : enumeration.m_enumerators) {
        const std::string fault = nameFault(enumerator.m_name);
        if (!fault.empty()) {
            refuse(head + ": имя элемента " + enumerator.m_name + " " + fault + "; " +
                   renameAdvice(enumerator.m_name));
        }
        // insert() reports false in second when the name is already in the set, so the check and
        // the recording are one step.
        if (!names.insert(enumerator.m_name).second) {
            refuse(head + ": элемент " + enumerator.m_name + " повторяется");
        }
        // Has to hold before a literal is made from the value: 40000 in an enumeration based on
        // Int16 is refused here, not left for the compiler of the generated code.
        if (!fitsIntegerKind(enumerator.m_value, enumeration.m_TypeOfEnum)) {
            refuse(head + ": значение " + std::to_string(enumerator.m_value) + " элемента " +
                   enumerator.m_name + " вне диапазона типа " +
                   m_typeRep.getDDS(enumeration.m_TypeOfEnum));
        }
    }
}

// Writes each enumeration twice into one buffer: as an enum class under NLX_ENUM_CPP11, and as a
// struct wrapped in safe_enum under #else. CreateHeaderProjectTypes may define that macro in the
// types header. Both forms use the same literals and name widths, so the values cannot differ
// between them. An empty list writes nothing, not even the heading.
void XML_VEXA_parser::createEnumDeclarations(const ConstructedTypes& types) {
    const std::vector<Enumeration>& enumerations = types.m_enumerations;
    if (enumerations.empty()) {
        return;
    }
    // All enumerations are checked before the first one is written, so one bad entry late in the
    // list leaves the buffer untouched. If a check throws, m_typeInWork still points at the
    // enumeration at fault; it is reset only once all have passed.
    for (const Enumeration& enumeration : enumerations) {
        m_typeInWork = &enumeration;
        checkEnumeration(enumeration);
    }
    m_typeInWork = nullptr;
    std::ostringstream& out = m_enumerations;
    Indent::close();
    out << m_templates.getStr(R::T9, 0, -1) << "\n";
    out << "\n";
    out << "#ifdef NLX_ENUM_CPP11\n";

    // The literal of every value, and the two column widths, per enumeration.
    std::vector<std::vector<std::string>> literals;
    std::vector<std::size_t> nameWidths;
    std::vector<std::size_t> valueWidths;
    for (const Enumeration& enumeration : enumerations) {
        std::vector<std::string> texts;
        std::size_t nameWidth = 0;
        std::size_t valueWidth = 0;
        for (const Enumerator& enumerator : enumeration.m_enumerators) {
            texts.push_back(integerLiteral(enumerator.m_value, enumeration.m_TypeOfEnum));
            nameWidth = std::max(nameWidth, enumerator.m_name.size());
            valueWidth = std::max(valueWidth, texts.back().size());
        }
        // The three vectors grow together, once per enumeration, so index e in the loops below
        // finds the matching entry in each. For names A and LONG with values 5 and 100 the widths
        // are 4 and 3.
        literals.push_back(texts);
        nameWidths.push_back(nameWidth);
        valueWidths.push_back(valueWidth);
    }

    for (std::size_t e = 0; e < enumerations.size(); ++e) {
        const Enumeration& enumeration = enumerations[e];
        const std::string& name = enumeration.m_shortName;
        const std::string indent = Indent::shiftIndent();
        const unsigned width = Indent::m_uiIndent;
        out << indent << "/**\n";
        out << indent << "* @enum " << name << "\n";
        // The level is unsigned, so 0 - 1 would wrap round to a huge indentation; the test keeps
        // it at 0.
        out << AddComment(enumeration.m_definition, width > 0 ? width - 1 : 0);
        out << indent << "*/\n";
        out << indent << "enum class " << name << " : "
            << m_typeRep.getCPP(enumeration.m_TypeOfEnum) << " " << Indent::openBrace();
        // Read after openBrace() has run, whereas indent was taken before it. Indent is shared
        // state, so moving either line changes the layout.
        const std::string inner = Indent::shiftIndent();
        const std::vector<Enumerator>& enumerators = enumeration.m_enumerators;
        for (std::size_t k = 0; k < enumerators.size(); ++k) {
            std::string comment = commentText(enumerators[k].m_definition);
            // "/**<a/" + "*/" would read as a comment opening inside the comment.
            if (!comment.empty() && comment.back() == '/') {
                comment += ' ';
            }
            out << inner << padded(enumerators[k].m_name, nameWidths[e]) << " = "
                << padded(literals[e][k], valueWidths[e])
                << (k + 1 < enumerators.size() ? ", /**<" : "  /**<") << comment << "*/\n";
        }
        out << Indent::closeBrace() << ";\n";
    }

    out << "#else\n";
    // The form without enum class. For Color it yields struct Color_def holding an enum named
    // type, then typedef dds::core::safe_enum< Color_def > Color, so users write Color in either
    // form. Enumerator definitions appear only in the first form.
    for (std::size_t e = 0; e < enumerations.size(); ++e) {
        const Enumeration& enumeration = enumerations[e];
        const std::string& name = enumeration.m_shortName;
        const std::string underlying = m_typeRep.getCPP(enumeration.m_TypeOfEnum);
        const std::string indent = Indent::shiftIndent();
        out << indent << "struct " << name << "_def "
            << " " << Indent::openBrace();
        out << Indent::shiftIndent() << "enum type : " << underlying << " " << Indent::openBrace();
        const std::string inner = Indent::shiftIndent();
        const std::vector<Enumerator>& enumerators = enumeration.m_enumerators;
        for (std::size_t k = 0; k < enumerators.size(); ++k) {
            // Values are not padded because no comment column follows them, and the last
            // enumerator gets no comma.
            out << inner << padded(enumerators[k].m_name, nameWidths[e]) << " = " << literals[e][k]
                << (k + 1 < enumerators.size() ? "," : "") << "\n";
        }
        // Two braces were opened, so two are closed, the enum's first and then the struct's. The
        // typedef must come after both, since it needs the finished struct.
        out << Indent::closeBrace() << ";\n";
        out << Indent::closeBrace() << ";\n";
        out << indent << "typedef dds::core::safe_enum< " << name << "_def "
            << "> " << name << ";\n";
    }
    out << "#endif\n";
}

}  // namespace NLX
