// The union class: copy and move, both as constructors and as assignments, and ==. Each takes
// the flag and the discriminator and, for a set union, the member the discriminator selects.
#include "precompiler/typegen/BuildUnion.h"

#include "precompiler/typegen/CaseLabels.h"
#include "precompiler/typegen/GeneratedText.h"

#include "Indent.h"

namespace NLX {

namespace {

const char* const kCopied = "* @param[in] other Константная ссылка на копируемый объект";
const char* const kMoved = "* @param[in] other rvalue-ссылка на копируемый объект";

}  // namespace

// Writes the lines as they are, so each must bring its own leading "* ".
void BuildUnion::docComment(const char* title, const std::vector<std::string>& lines) {
    std::ostringstream& out = *m_classBodies;
    out << level(2) << "/**\n";
    out << level(2) << "* @brief " << title << "\n";
    for (const std::string& line : lines) {
        out << level(2) << line << "\n";
    }
    out << level(2) << "*/\n";
}

// Writes the case bodies and also the brace that closes the switch; the caller writes only the
// opening "switch (...) {" line, at the same level k. The callback gets a member index, not a case
// index, so cases sharing a member get the same statement. With labels 1, 2, 3 and m_defaultCase 1
// the output order is case 1, case 3, then case 2 together with default. m_defaultCase must be a
// valid index into m_labels.
void BuildUnion::caseSwitch(unsigned k, const std::function<std::string(std::size_t)>& statement) {
    std::ostringstream& out = *m_classBodies;
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        if (i == m_defaultCase) {
            continue;
        }
        out << level(k) << "case " << m_labels[i] << ":\n";
        out << level(k + 1) << statement(m_caseMember[i]) << "\n";
        out << level(k + 1) << "break;\n";
    }
    // Last wherever it stands in case order: a value no label names selects it too.
    out << level(k) << "case " << m_labels[m_defaultCase] << ":\n";
    out << level(k) << "default :\n";
    out << level(k + 1) << statement(m_caseMember[m_defaultCase]) << "\n";
    out << level(k) << "}\n";
}

// The flag and discriminator are emitted before the test because the test reads the new object's
// own m_d_set. When the source is unset, no member is constructed and the storage stays raw.
void BuildUnion::buildCopyConstructor() {
    std::ostringstream& out = *m_classBodies;
    const std::string& u = m_className;
    docComment("Конструктор копирования", {kCopied});
    out << level(2) << "inline " << u << " (" << u << " const & other) {\n";
    out << level(3) << "m_d_set = other.m_d_set;\n";
    out << level(3) << "m_d = other.m_d;\n";
    out << level(3) << "if (m_d_set) { \n";
    out << level(4) << "switch (" << m_switchSubject << ") {\n";
    // Placement new: the member's lifetime begins here.
    caseSwitch(4, [this](std::size_t m) {
        return "new (&" + storageOf(m) + ") " + m_typeTexts[m] + "(other." + storageOf(m) + ");";
    });
    // Closes the "if"; caseSwitch has already closed the switch.
    out << level(3) << "}\n";
    out << level(2) << "}\n";
}

// Leaves early for an unset source instead of nesting the switch in an "if", so the switch sits at
// level 3 and one closing brace remains for the function. The emitted code does not clear the
// source's flag: the source keeps its active member, in a moved-from state.
void BuildUnion::buildMoveConstructor() {
    std::ostringstream& out = *m_classBodies;
    const std::string& u = m_className;
    docComment("Конструктор перемещения", {kMoved});
    out << level(2) << "inline " << u << " (" << u << " && other) {\n";
    out << level(3) << "m_d_set = std::move(other.m_d_set);\n";
    out << level(3) << "m_d = std::move(other.m_d);\n";
    out << level(3) << "if (!m_d_set) { return;};\n";
    out << level(3) << "switch (" << m_switchSubject << ") {\n";
    caseSwitch(3, [this](std::size_t m) {
        return "new (&" + storageOf(m) + ") " + m_typeTexts[m] + "(std::move(other." +
               storageOf(m) + "));";
    });
    out << level(2) << "}\n";
}

// Writes both assignments so that their structure cannot drift apart; only the signature, the
// std::move wrappers and the comment differ. Assigning from an unset union just makes the target
// unset, with no member constructed.
void BuildUnion::assignmentOperator(bool move) {
    std::ostringstream& out = *m_classBodies;
    const std::string& u = m_className;
    docComment(move ? "Оператор перемещения" : "Оператор копирования", {move ? kMoved : kCopied});
    if (move) {
        out << level(2) << "inline " << u << "& operator = (" << u << " && other) {\n";
    } else {
        out << level(2) << "inline " << u << "& operator = (const " << u << " & other) {\n";
    }
    // Without this test, self-assignment would construct the active member over itself while
    // reading from it.
    out << level(3) << "if (this != &other) {\n";
    if (move) {
        out << level(4) << "m_d_set = std::move(other.m_d_set);\n";
        out << level(4) << "m_d = std::move(other.m_d);\n";
    } else {
        out << level(4) << "m_d_set = other.m_d_set;\n";
        out << level(4) << "m_d = other.m_d;\n";
    }
    out << level(4) << "if (m_d_set) {\n";
    out << level(5) << "switch (" << m_switchSubject << ") {\n";
    // The member that was active owns nothing (fixed length only), so it needs no destructor.
    caseSwitch(5, [this, move](std::size_t m) {
        // The member is constructed anew, not assigned, because the target may have had a
        // different member active, or none.
        const std::string from = "other." + storageOf(m);
        return "new (&" + storageOf(m) + ") " + m_typeTexts[m] + "(" +
               (move ? "std::move(" + from + ")" : from) + ");";
    });
    out << level(4) << "}\n";
    out << level(3) << "}\n";
    out << level(3) << "return *this;\n";
    out << level(2) << "}\n";
}

void BuildUnion::buildOperatorCopy() {
    assignmentOperator(false);
}

void BuildUnion::buildOperatorMove() {
    assignmentOperator(true);
}

// An unset operand is replaced by unsetImage() and the comparison starts again. The image has its
// flag set, so the second call passes all three unset tests and the recursion stops after one
// step.
void BuildUnion::buildOperatorCompare() {
    std::ostringstream& out = *m_classBodies;
    docComment("Оператор сравнения ==",
               {"* @param[in] other Константная ссылка на сравниваемый объект",
                "* @return true если объекты равны, иначе false"});
    out << level(2) << "inline bool operator == (const " << m_className << "& other) const {\n";
    // Starting from true makes an object equal to itself without looking at its members, even if
    // one holds a floating-point NaN.
    out << level(3) << "bool isEquel = true;\n";
    out << level(3) << "if (this != &other) {\n";
    // Unset unions are equal whatever their discriminators say: no member is alive in them.
    out << level(4) << "if (!m_d_set && !other.m_d_set) return true;\n";
    // An unset union goes out as its image, and a reader gets the image back: the same sample.
    out << level(4) << "if (!m_d_set) return unsetImage() == other;\n";
    out << level(4) << "if (!other.m_d_set) return *this == unsetImage();\n";
    // Both flags are set by this point, so the discriminators decide. Two unions that hold 5 in
    // the same member under labels 1 and 2 are therefore unequal, although the member matches.
    out << level(4) << "isEquel = (m_d_set == other.m_d_set) && (m_d == other.m_d);\n";
    out << level(4) << "if (!isEquel) return false;\n";
    out << level(4) << "switch (" << m_switchSubject << ") {\n";
    caseSwitch(4, [this](std::size_t m) {
        return "isEquel = " + storageOf(m) + " == other." + storageOf(m) + ";";
    });
    out << level(3) << "}\n";
    out << level(3) << "return isEquel;\n";
    out << level(2) << "}\n";
}

// The emitted function is static and returns the image by value, so the class's own copy or move
// constructor must be able to carry it.
void BuildUnion::buildUnsetImage() {
    std::ostringstream& out = *m_classBodies;
    const std::string& u = m_className;
    docComment(
        "Объединение, каким передается не установленное объединение",
        {"* Дискриминант такой, каким его оставляет конструктор, выбранный им атрибут создан",
         "* конструктором по умолчанию. Не установленное объединение равно своему образу.",
         "* @return Образ не установленного объединения"});
    out << level(2) << "inline static " << u << " unsetImage() {\n";
    out << level(3) << u << " image;\n";
    // m_switchSubject cannot serve here: a static function has no m_d of its own, so the subject
    // is built again around image.m_d.
    out << level(3) << "switch (" << switchSubject(*m_union, "image.m_d") << ") {\n";
    caseSwitch(3, [this](std::size_t m) {
        // The empty parentheses value-initialize the member: an arithmetic type becomes zero
        // instead of indeterminate, which gives == a fixed value to compare with.
        return "new (&image." + storageOf(m) + ") " + m_typeTexts[m] + "();";
    });
    // operator == depends on this flag; an image left unset would send it back to unsetImage()
    // without end.
    out << level(3) << "image.m_d_set = true;\n";
    out << level(3) << "return image;\n";
    out << level(2) << "}\n";
}

}  // namespace NLX
