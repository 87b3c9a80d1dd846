// The union class: preparation, comment, default constructor and data members.
#include "precompiler/typegen/BuildUnion.h"

#include "precompiler/frontend/Enumeration.h"
#include "precompiler/frontend/Union.h"
#include "precompiler/typegen/CaseLabels.h"
#include "precompiler/typegen/CommentText.h"
#include "precompiler/typegen/GeneratedText.h"
#include "precompiler/typegen/GeneratorError.h"
#include "precompiler/typegen/NameCheck.h"

#include "Indent.h"
#include "NlxUtils.h"

#include <cassert>
#include <set>

namespace NLX {

namespace {}  // namespace

BuildUnion::BuildUnion(const std::string& notActiveText, const std::string& notSetText, Msg* texts,
                       std::ostringstream* forwardDeclarations, std::ostringstream* classBodies,
                       std::ostringstream* definitions, Logger* logger)
    : m_notActiveText(notActiveText),
      m_notSetText(notSetText),
      m_texts(texts),
      m_forwardDeclarations(forwardDeclarations),
      m_classBodies(classBodies),
      m_definitions(definitions),
      m_logger(logger) {}

// set() performs the checks and gathers everything the writers need, so it has to finish before
// buildComment() writes the first line. The writers then only read that state.
void BuildUnion::compile(Union* unionType, const std::string& module) {
    assert(unionType != nullptr);
    m_union = unionType;
    m_firstUnion = false;
    m_module = module;
    set();
    buildComment();
    std::ostringstream& out = *m_classBodies;
    out << "class " << m_className << " {\n";
    out << Indent::shiftIndent(1u) << "public:\n";
    buildConstructor();
    buildCopyConstructor();
    buildMoveConstructor();
    buildOperatorCopy();
    buildOperatorMove();
    buildOperatorCompare();
    buildUnsetImage();
    buildMemberAccessors();
    buildAttributes();
    out << "};\n";
}

// Fills two groups of vectors with different indexes: m_labels and m_caseMember go by case, the
// others by distinct member. Cases 1, 2 and 3 carrying a, b and a give the members {a, b} and
// m_caseMember {0, 1, 0}.
void BuildUnion::set() {
    m_labels.clear();
    m_caseMember.clear();
    m_memberNames.clear();
    m_memberLines.clear();
    m_typeTexts.clear();
    m_memberComments.clear();
    m_memberTypes.clear();
    m_className = m_union->m_shortName;
    m_storage = "m_" + m_className;
    m_storageType = m_className + "_storage";
    const std::string head = "Модуль " + m_module + ", объединение " + m_union->m_qualifiedName;

    // Two views of one type are needed: declared supplies the spelling used in the class, aliases
    // included, while base, the type behind the aliases, decides which kind of discriminator it
    // is.
    AnyType* declared = m_union->m_discriminatorType != nullptr
                            ? m_union->m_discriminatorType
                            : m_union->getAnyTypeByString(m_union->m_discriminatorTypeName);
    AnyType* base = discriminatorBase(*m_union);
    if (base == nullptr) {
        refuse(head + ": тип дискриминанта " + m_union->m_discriminatorTypeName +
               " не Boolean, не Byte, не целый, не Char8, не Char32 и не перечисление");
    }
    // Also through aliases, and qualified for another module's enumeration.
    m_discriminator = declared->getRealType(m_module);
    m_switchSubject = switchSubject(*m_union, "m_d");
    // The trailing comma belongs to the text, because buildConstructor() puts the storage's
    // initialiser right behind it. A literal 0 converts to Boolean, character and integer types
    // alike.
    m_discriminatorInit = "m_d(0), ";
    if (base->m_Kind == ENUMERATION_TYPE) {
        const auto* enumeration = static_cast<const Enumeration*>(base);
        // The first issue's declaration pass refuses empty enumerations; one never gets here.
        if (enumeration->m_enumerators.empty()) {
            refuse(head + ": перечисление дискриминанта " + base->m_qualifiedName +
                   " не содержит элементов");
        }
        // 0 does not convert implicitly to an enumeration, so the first enumerator is named
        // instead: an enumeration E starting with A gives "m_d(E::A),".
        m_discriminatorInit = "m_d(" + base->m_qualifiedName +
                              "::" + enumeration->m_enumerators.front().m_name + "),";
    }

    if (m_union->m_cases.empty()) {
        refuse(head + " не содержит вариантов");
    }
    std::size_t defaults = 0;
    std::size_t caseIndex = 0;
    for (const auto& entry : m_union->m_cases) {
        const MemberAgregate& member = entry.second;
        // m_caseTypes is read in step with m_cases. A case beyond its end has its type looked up
        // by name.
        AnyType* type = caseIndex < m_union->m_caseTypes.size()
                            ? m_union->m_caseTypes[caseIndex]
                            : m_union->getAnyTypeByString(member.m_typeName);
        if (!type->isFixedLength()) {
            // The text is the one users know; the head says which union.
            refuse(head +
                   ": В типах данных union реализовано использование только типов с "
                   "фиксированным размером!!!");
        }
        if (member.m_default) {
            // This field is not reset at the start of set(). It is valid for the current union
            // because anything but exactly one default case is refused after the loop.
            m_defaultCase = caseIndex;
            ++defaults;
        }
        // A linear search keeps the members in the order of their first case. If it runs to the
        // end, index equals the size, which is also the position the new member is about to take.
        std::size_t index = 0;
        while (index < m_memberNames.size() && m_memberNames[index] != member.m_name) {
            ++index;
        }
        if (index == m_memberNames.size()) {
            m_memberNames.push_back(member.m_name);
            m_memberLines.push_back(member.m_sourceLine);
            m_memberTypes.push_back(type);
            m_typeTexts.push_back(type->getRealType(m_module));
            m_memberComments.push_back(member.m_definition);
        } else if (m_memberTypes[index] != type) {
            refuse(head + ": поле " + member.m_name + " повторяется с другим типом " +
                   member.m_typeName);
        }
        // Recorded for repeated members too, so that m_caseMember has one entry per case and can
        // be indexed like m_labels.
        m_caseMember.push_back(index);
        ++caseIndex;
    }
    // Counting instead of stopping at the first default lets the message give the number found, be
    // it 0 or several.
    if (defaults != 1) {
        refuse(head + ": вариантов по умолчанию " + std::to_string(defaults) +
               ", а должен быть ровно один");
    }
    checkMemberNames();
    // caseLabels() can refuse as well, so it belongs here in the preparation and not among the
    // writers.
    m_labels = caseLabels(*m_union, m_module);
    m_typeWidth = maxLenthStrInCont(m_typeTexts);
    m_nameWidth = maxLenthStrInCont(m_memberNames);
}

void BuildUnion::checkMemberNames() {
    // m_d, m_d_set, _d(), the class, its storage and what the class spells unqualified; the
    // data members themselves, since an accessor of their name would clash with them.
    std::set<std::string> taken = {"d", "d_set", m_className, m_storage, m_storageType};
    // The texts "m_" + name are not reserved as they are for structures: here those members are
    // declared inside the storage union, which is a scope of its own.
    taken.insert(unionClassNames().begin(), unionClassNames().end());
    for (const std::string& text : m_typeTexts) {
        // A text with "::" or a blank cannot equal a member's name, so only plain identifiers are
        // reserved.
        if (text.find("::") == std::string::npos && text.find(' ') == std::string::npos) {
            taken.insert(text);
        }
    }
    if (m_discriminator.find("::") == std::string::npos) {
        taken.insert(m_discriminator);
    }
    const std::string head = "Модуль " + m_module + ", объединение " + m_union->m_qualifiedName;
    // No test for repeated names is needed, since set() has already merged cases of the same name
    // into one entry.
    for (std::size_t i = 0; i < m_memberNames.size(); ++i) {
        const std::string& name = m_memberNames[i];
        const std::string fault = nameFault(name, taken);
        if (!fault.empty()) {
            refuseElement(head + ": имя поля " + name + " " + fault + "; " + renameAdvice(name),
                          m_memberLines[i]);
        }
    }
    // The copy functions, the setters and unsetImage() spell the members' types beside their
    // parameters and locals of these names, which would hide a type of the name.
    static const std::set<std::string> locals = {"other", "value", "image"};
    // The test runs the other way round here: the type's text is held against the local names. A
    // type spelled plainly "value" would be hidden by a setter's parameter of that name, whereas
    // one spelled with its namespace does not match.
    for (std::size_t i = 0; i < m_typeTexts.size(); ++i) {
        if (locals.count(m_typeTexts[i]) != 0) {
            refuse(head + ": тип " + m_typeTexts[i] + " поля " + m_memberNames[i] + " " +
                   nameFault(m_typeTexts[i], locals));
        }
    }
}

void BuildUnion::buildComment() {
    *m_forwardDeclarations << "class " << m_className << ";\n";
    std::ostringstream& out = *m_classBodies;
    out << "/**\n";
    out << "* @class " << m_union->m_qualifiedName << "\n";
    out << "* @brief ";
    if (!m_union->m_verbatims.empty()) {
        out << commentText(m_union->m_verbatims.front().m_text);
    }
    out << "\n";
    if (!m_union->m_definition.empty()) {
        out << "* \n";
        out << "* " << commentText(m_union->m_definition) << "\n";
    }
    out << "* @author AUTOGENERATE\n";
    out << "* @date " << UTF16toUTF8(getCurrentTimeString()) << "\n";
    out << "*/\n";
}

// For a union U with an integer discriminator this writes "U() : m_d(0), m_U(), m_d_set(false)
// {};". The storage's own constructor is empty, so no member is constructed and the union starts
// out unset.
void BuildUnion::buildConstructor() {
    std::ostringstream& out = *m_classBodies;
    const std::string i2 = Indent::shiftIndent(2u);
    out << i2 << "/**\n";
    out << i2 << "* @brief Конструктор по умолчанию\n";
    out << i2 << "*/\n";
    out << i2 << m_className << "() : " << m_discriminatorInit << m_storage
        << "(), m_d_set(false) {};\n";
}

// The declaration order m_d, storage, m_d_set is the order of the initialisers in
// buildConstructor(). C++ initialises in declaration order, so the two should be changed together.
void BuildUnion::buildAttributes() {
    std::ostringstream& out = *m_classBodies;
    const std::string i2 = Indent::shiftIndent(2u);
    const std::string i3 = Indent::shiftIndent(3u);
    out << i2 << "/**\n";
    out << i2 << "* @brief Атрибуты класса\n";
    out << i2 << "*/\n";
    out << i2 << padded(m_discriminator, m_typeWidth) << " m_d; /**< Дискриминант */\n";
    out << "\n";
    // Named, with empty special members: a member with a constructor of its own (a structure,
    // a bit set) would delete those of an unnamed union, and with them the class's.
    out << i2 << "union " << m_storageType << " {\n";
    out << i3 << m_storageType << "() {}\n";
    out << i3 << "~" << m_storageType << "() {}\n";
    for (std::size_t i = 0; i < m_memberNames.size(); ++i) {
        out << i3 << padded(m_typeTexts[i], m_typeWidth) << " ";
        const std::string member = "m_" + m_memberNames[i] + ";";
        if (m_memberComments[i].empty()) {
            out << member << "\n";
        } else {
            // As for structures, the 3 makes room for "m_" and ";" around the longest name.
            out << padded(member, m_nameWidth + 3) << " /**< " << commentText(m_memberComments[i])
                << " */\n";
        }
    }
    out << i2 << "} " << m_storage << ";\n";
    out << i2 << "bool m_d_set; /**< */\n";
}

// Takes the index of a distinct member, not of a case; a case index must first go through
// m_caseMember. For union U and member x the result is "m_U.m_x".
std::string BuildUnion::storageOf(std::size_t member) const {
    return m_storage + ".m_" + m_memberNames[member];
}

}  // namespace NLX
