// The structure class: preparation, class frame, comment, topic glue and data members.
#include "precompiler/typegen/BuildStruct.h"

#include "precompiler/frontend/ElementSpelling.h"
#include "precompiler/frontend/Enumeration.h"
#include "precompiler/frontend/Structure.h"
#include "precompiler/typegen/CommentText.h"
#include "precompiler/typegen/FinalType.h"
#include "precompiler/typegen/GeneratedText.h"
#include "precompiler/typegen/GeneratorError.h"
#include "precompiler/typegen/NameCheck.h"
#include "precompiler/typegen/Placeholders.h"

#include "Indent.h"
#include "NlxUtils.h"
#include "ResourceDDS.h"
#include "ZetException.h"

#include <cassert>
#include <set>

namespace NLX {

namespace {

// A type text the class spells without a namespace, so that a member function of that name
// would change its meaning inside the class.
bool unqualified(const std::string& typeText) {
    // Only a text that could itself be an identifier can collide with a member name: "Colour"
    // counts, while "Shapes::Colour" and "unsigned int" cannot equal any name and are left out.
    return typeText.find("::") == std::string::npos && typeText.find(' ') == std::string::npos;
}

}  // namespace

BuildStruct::BuildStruct(std::ostringstream* forwardDeclarations, std::ostringstream* classBodies,
                         std::ostringstream* definitions, ResourceDDS* templates, Logger* logger)
    : m_forwardDeclarations(forwardDeclarations),
      m_classBodies(classBodies),
      m_definitions(definitions),
      m_templates(templates),
      m_logger(logger) {}

// Compiles one structure at a time, and the generator may be reused for the next. The order
// matters: set() fills the per-member vectors that the writers index and runs the checks, while
// buildComment() is the first step that touches the output streams, so a refusal inside set()
// leaves no half-written class.
void BuildStruct::compile(Structure* ptrStructureType, const std::string& modulName) {
    assert(ptrStructureType != nullptr);
    assert(!modulName.empty());
    m_structure = ptrStructureType;
    m_module = modulName;
    m_firstStructure = false;
    // set() only ever raises this flag. Without the reset here, a plain structure compiled after a
    // topic would also receive the topic methods.
    m_isTopic = false;
    // Its explicit constructor and == would be left without initialisers and operands.
    if (m_structure->m_members.empty()) {
        refuse("Структура " + m_structure->m_qualifiedName + " не содержит полей");
    }
    set();
    buildComment();
    std::ostringstream& out = *m_classBodies;
    out << "class " << m_className << " {\n";
    out << Indent::shiftIndent(1u) << "public:\n";
    buildTopick_DATA_SERVICE();
    buildConstructor();
    buildExplicitConstructor();
    buildCopyConstructor();
    buildMoveConstructor();
    buildOperatorCopy();
    buildOperatorMove();
    buildOperatorCompare();
    buildMemberAccessors();
    buildAttributes();
    out << "};\n";
}

// Rebuilds the state of one structure. The vectors run in parallel, so index i means the same
// member in each of them. A vector added later must be cleared here too, or entries of the
// previous structure would shift its indexes.
void BuildStruct::set() {
    m_typeTexts.clear();
    m_parameterTypes.clear();
    m_memberNames.clear();
    m_memberLines.clear();
    m_memberComments.clear();
    m_memberTypes.clear();
    m_memberCount = m_structure->m_members.size();
    m_referenceParameters = false;
    m_className = m_structure->m_shortName;
    for (const MemberAgregate& member : m_structure->m_members) {
        m_memberComments.push_back(member.m_definition);
        m_memberNames.push_back(member.m_name);
        m_memberLines.push_back(member.m_sourceLine);
        AnyType* type = m_structure->getAnyTypeByString(member.m_typeName);
        m_memberTypes.push_back(type);
        // String8 and String32 by their C++ spelling from every module.
        const std::string text = elementSpelling(*type, m_module);
        m_typeTexts.push_back(text);
        // Complex members are passed by constant reference and the rest by value: a complex type
        // spelled T gives the parameter type "T const &", a simple one stays T. One complex member
        // is enough to raise the flag for the whole structure.
        if (type->isComlexType()) {
            m_referenceParameters = true;
            m_parameterTypes.push_back(text + " const &");
        } else {
            m_parameterTypes.push_back(text);
        }
    }
    // A complex member may come last, so the vector had to be filled for every member first. With
    // none found it would merely repeat m_typeTexts.
    if (!m_referenceParameters) {
        m_parameterTypes.clear();
    }
    // Must be settled before checkMemberNames(), which reserves the topic class names only when
    // m_isTopic is set.
    if (m_structure->m_isTopic) {
        m_isTopic = true;
        checkKeyPaths();
    }
    checkMemberNames();
    for (std::size_t i = 0; i < m_memberCount; ++i) {
        // One loop per dimension, each line indented once more: the text would grow with the
        // square of the dimensions.
        const DefaultInit init = defaultInit(i);
        // Only the LOOPS form is limited, and a depth equal to MAX_NESTING still passes. With d
        // nested loops the indentation adds up to about 1 + 2 + ... + d units, so 4 dimensions
        // cost 10 and 40 would cost 820.
        if (init.kind == DefaultInit::LOOPS && init.depth > AnyType::MAX_NESTING) {
            refuse("Модуль " + m_module + ", структура " + m_structure->m_qualifiedName +
                   ": поле " + m_memberNames[i] + " - массив больше чем из " +
                   std::to_string(AnyType::MAX_NESTING) + " измерений");
        }
    }
    m_typeWidth = maxLenthStrInCont(m_typeTexts);
    m_parameterWidth = maxLenthStrInCont(m_parameterTypes);
    m_nameWidth = maxLenthStrInCont(m_memberNames);
}

// Follows each key path from the structure inwards. For "a.b", a is looked up in the structure
// itself; if its final type is a structure, b is looked up in that one. Once a piece leads to
// anything else, the remaining pieces go unchecked.
void BuildStruct::checkKeyPaths() {
    for (const std::string& path : m_structure->m_keyPaths) {
        const Structure* inside = m_structure;
        for (const std::string& piece : getVctKey(path)) {
            // Below a member that is no structure nothing more is looked up.
            if (inside == nullptr) {
                break;
            }
            AnyType* type = nullptr;
            try {
                // An unknown member is reported by an exception, which is turned into a refusal
                // with the same text, so that it takes the same route as the other refusals of
                // compile().
                type = inside->getMemberAnyType(piece);
            } catch (const ZetException& error) {
                refuse(error.what());
            }
            // A key path may go on through an alias of a structure.
            AnyType* behind = finalType(type);
            // The kind is tested before the cast, since AnyType alone does not tell that the
            // object is a Structure. A null inside ends the walk at the next piece.
            inside = behind != nullptr && behind->m_Kind == STRUCTURE_TYPE
                         ? static_cast<const Structure*>(behind)
                         : nullptr;
        }
    }
}

// Collects the names that the generated class already uses and then tests each member against the
// complete set, so the outcome does not depend on the order in which members are declared.
void BuildStruct::checkMemberNames() {
    std::set<std::string> taken = {m_className};
    for (const std::string& text : m_typeTexts) {
        if (unqualified(text)) {
            taken.insert(text);
        }
    }
    if (m_isTopic) {
        taken.insert(topicClassNames().begin(), topicClassNames().end());
    }
    // Member x is kept as m_x.
    for (const std::string& name : m_memberNames) {
        // An accessor bears its member's name. With members x and m_x, the accessor of the second
        // would meet the data member of the first, so m_x has to be in the set.
        taken.insert("m_" + name);
    }
    std::set<std::string> seen;
    const std::string head = "Модуль " + m_module + ", структура " + m_structure->m_qualifiedName;
    for (std::size_t i = 0; i < m_memberNames.size(); ++i) {
        const std::string& name = m_memberNames[i];
        const std::string fault = nameFault(name, taken);
        if (!fault.empty()) {
            refuseElement(head + ": имя поля " + name + " " + fault + "; " + renameAdvice(name),
                          m_memberLines[i]);
        }
        // Repeated names are tracked apart from the taken ones to get a message of their own. The
        // line reported is that of the later occurrence.
        if (!seen.insert(name).second) {
            refuseElement(head + ": поле " + name + " повторяется", m_memberLines[i]);
        }
    }
}

// Splits at every dot and yields at least one piece: "a.b" gives "a" and "b", "a." gives "a" and
// an empty piece, and an empty key gives one empty piece.
std::vector<std::string> BuildStruct::getVctKey(const std::string& key) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = key.find('.', start);
        // For the last piece dot is npos, so the count exceeds what is left and substr() stops at
        // the end of the key. After a trailing dot start equals the key's size, which substr()
        // accepts.
        pieces.push_back(key.substr(start, dot - start));
        if (dot == std::string::npos) {
            return pieces;
        }
        start = dot + 1;
    }
}

std::string BuildStruct::getDefaultValue(AnyType* type) const {
    // The whole alias chain: a member behind two aliases must not stay uninitialised.
    AnyType* base = finalType(type);
    if (base == nullptr) {
        return std::string();
    }
    // Asked before the general primitive test, so that a Boolean gets "false" and not "0".
    if (base->m_Kind == BOOLEAN_TYPE) {
        return "false";
    }
    if (base->isPrimitiveBase()) {
        return "0";
    }
    // The first enumerator in declaration order is taken, whatever its value: with RED = 5 and
    // BLUE = 0 the initialiser names RED. An enumeration without enumerators falls through to the
    // empty text.
    if (base->m_Kind == ENUMERATION_TYPE) {
        const auto* enumeration = static_cast<const Enumeration*>(base);
        if (!enumeration->m_enumerators.empty()) {
            return base->m_qualifiedName + "::" + enumeration->m_enumerators.front().m_name;
        }
    }
    return std::string();
}

void BuildStruct::buildComment() {
    *m_forwardDeclarations << "class " << m_className << ";\n";
    std::ostringstream& out = *m_classBodies;
    out << "/**\n";
    out << "* @class " << m_structure->m_qualifiedName << "\n";
    out << "* @brief ";
    if (!m_structure->m_verbatims.empty()) {
        out << commentText(m_structure->m_verbatims.front().m_text);
    }
    out << "\n";
    out << "* @author AUTOGENERATE\n";
    out << "* @date " << UTF16toUTF8(getCurrentTimeString()) << "\n";
    out << "*/\n";
}

void BuildStruct::buildTopick_DATA_SERVICE() {
    if (!m_isTopic) {
        return;
    }
    // The class body only declares the static pointer; its one definition goes to the definitions
    // buffer. Structure S of module M gets the value "M::S".
    const std::string i2 = Indent::shiftIndent(2u);
    *m_classBodies << i2 << "static const char* nameOfType;\n";
    *m_definitions << "const char* " << m_className << "::nameOfType = \"" << m_module
                   << "::" << m_className << "\";\n";
    const Placeholders topic = {{"TOPIC", m_className}};
    // Having key paths or not selects the template for the class body, while the out-of-line
    // template below is the same for both.
    const ResourceDDS::res methods =
        m_structure->m_keyPaths.empty() ? ResourceDDS::res::T25 : ResourceDDS::res::T6;
    for (const std::string& line : substitute(m_templates->get(methods), topic)) {
        *m_classBodies << i2 << line << "\n";
    }
    for (const std::string& line : substitute(m_templates->get(ResourceDDS::res::T30), topic)) {
        *m_definitions << line << "\n";
    }
}

void BuildStruct::buildAttributes() {
    std::ostringstream& out = *m_classBodies;
    const std::string i2 = Indent::shiftIndent(2u);
    out << i2 << "/**\n";
    out << i2 << "* @name Атрибуты класса\n";
    out << i2 << "* @{\n";
    out << i2 << "*/\n";
    for (std::size_t i = 0; i < m_memberCount; ++i) {
        out << i2 << padded(m_typeTexts[i], m_typeWidth) << " ";
        const std::string member = "m_" + m_memberNames[i] + ";";
        if (m_memberComments[i].empty()) {
            out << member << "\n";
        } else {
            // The 3 covers "m_" and ";" around the name: if the longest name has 5 characters, the
            // column is 8 wide. Members without a comment are not padded, so their lines carry no
            // trailing blanks.
            out << padded(member, m_nameWidth + 3) << " /**< " << commentText(m_memberComments[i])
                << " */\n";
        }
    }
    out << i2 << "/**\n";
    out << i2 << "* @}\n";
    out << i2 << "*/\n";
}

}  // namespace NLX
