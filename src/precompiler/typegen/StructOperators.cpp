// The structure class: default and explicit constructors, copy and move, == and !=. With a
// complex member all but the default constructor are defined out of line, in model.cpp.
#include "precompiler/typegen/BuildStruct.h"

#include "precompiler/frontend/Array.h"
#include "precompiler/typegen/FinalType.h"
#include "precompiler/typegen/GeneratedText.h"

#include "Indent.h"

#include <limits>

namespace NLX {

namespace {}  // namespace

// Extra lines are written as they come, with indentation only, so each must bring its own leading
// "* ".
void BuildStruct::docComment(const char* title, const std::vector<std::string>& extraLines) {
    std::ostringstream& out = *m_classBodies;
    out << level(2) << "/**\n";
    out << level(2) << "* @brief " << title << "\n";
    for (const std::string& line : extraLines) {
        out << level(2) << line << "\n";
    }
    out << level(2) << "*/\n";
}

// The width is two more than m_nameWidth to make room for the "m_" prefix, so that what follows
// the names lines up in one column.
std::string BuildStruct::memberColumn(std::size_t i) const {
    return padded("m_" + m_memberNames[i], m_nameWidth + 2);
}

// Chooses how the default constructor sets member i: one assignment, nested loops, a memset or
// nothing. Where no case applies, init goes back as it was constructed, without a kind chosen
// here. This concerns members that are neither primitive, enumeration nor array, and arrays whose
// innermost elements are of such a type.
BuildStruct::DefaultInit BuildStruct::defaultInit(std::size_t i) const {
    DefaultInit init;
    AnyType* type = finalType(m_memberTypes[i]);
    if (type == nullptr) {
        return init;
    }
    if (isPrimitive(type->m_Kind) || type->m_Kind == ENUMERATION_TYPE) {
        init.kind = DefaultInit::VALUE;
        init.element = type;
        return init;
    }
    if (type->m_Kind != ARRAY_TYPE) {
        return init;
    }
    // An array of arrays is one block of its innermost elements, reached by as many loops as
    // it has dimensions in all.
    std::uint64_t count = 1;
    AnyType* element = type;
    while (element != nullptr && element->m_Kind == ARRAY_TYPE) {
        const auto* array = static_cast<const Array*>(element);
        // An array of 2 by 3 whose elements are arrays of 4 takes two rounds: depth becomes 2 and
        // then 3, count 6 and then 24.
        init.depth += static_cast<unsigned>(array->m_dimensions.size());
        const std::uint64_t n = array->m_elementCount;
        // Zero stands both for an empty array and for a product beyond 64 bits, and it stays zero
        // through further rounds. The test of n comes first because it guards the division. With
        // count at 2^40 and n at 2^30 the limit is about 2^34, so count becomes 0 instead of
        // wrapping.
        count = n != 0 && count > std::numeric_limits<std::uint64_t>::max() / n ? 0 : count * n;
        element = finalType(array->m_elementType);
    }
    if (element == nullptr) {
        return init;
    }
    init.element = element;
    // These elements are assigned one by one with a value of their own type. count is not tested
    // here, as a range loop over an empty array simply does nothing.
    if (element->m_Kind == BOOLEAN_TYPE || element->m_Kind == ENUMERATION_TYPE) {
        init.kind = DefaultInit::LOOPS;
    } else if (isPrimitive(element->m_Kind)) {
        // Nothing to clear in an empty array, whose data() may be null. An array too large for
        // 64 bits cannot come out of the type model.
        if (count != 0 && element->m_size <= std::numeric_limits<std::uint64_t>::max() / count) {
            // The division keeps the product below from wrapping: 24 elements of 4 bytes give 96
            // bytes.
            init.kind = DefaultInit::MEMSET;
            init.bytes = count * element->m_size;
        }
    }
    return init;
}

// Writes the default constructor wholly into the class text, also when m_referenceParameters sends
// the others out of line. The values are set in the constructor's body, so a member for which
// nothing is written keeps what its own default construction leaves.
void BuildStruct::buildConstructor() {
    std::ostringstream& out = *m_classBodies;
    docComment("Конструктор по умолчанию");
    out << level(2) << m_className << "() {\n";
    for (std::size_t i = 0; i < m_memberCount; ++i) {
        const std::string& name = m_memberNames[i];
        const DefaultInit init = defaultInit(i);
        switch (init.kind) {
            case DefaultInit::VALUE:
                out << level(3)
                    << padded("m_" + name + " = " + getDefaultValue(init.element) + ";",
                              m_nameWidth)
                    << "\n";
                break;
            case DefaultInit::LOOPS: {
                // Depth 2 on member a gives "for (auto &i0 : m_a) {", inside it "for (auto &i1 :
                // i0) {", and inside that the assignment to i1. The references are essential,
                // since with plain auto the loops would fill copies. depth must be at least 1,
                // because d - 1 is unsigned.
                const unsigned d = init.depth;
                out << level(3) << "for (auto &i0 : m_" << name << ") {\n";
                for (unsigned k = 1; k < d; ++k) {
                    out << level(k + 3) << "for (auto &i" << k << " : i" << k - 1 << ") {\n";
                }
                out << level(d + 3) << "i" << d - 1 << " = " << getDefaultValue(init.element)
                    << ";\n";
                // Closes the loops from the inside out: with depth 2 the braces go to levels 4 and
                // 3, the levels of their for lines.
                for (unsigned k = d; k > 0; --k) {
                    out << level(k + 2) << "}\n";
                }
                break;
            }
            // The default value's text becomes the byte argument of memset, so this form suits
            // only a default in which every byte equals that value, as with zero.
            case DefaultInit::MEMSET:
                out << level(3)
                    << padded("memset(m_" + name + ".data()," + getDefaultValue(init.element) +
                                  "," + std::to_string(init.bytes) + ");",
                              m_nameWidth)
                    << "\n";
                break;
            case DefaultInit::NONE:
                break;
        }
    }
    out << level(2) << "}\n";
}

// Writes the constructor that takes one parameter per member, in member order. With
// m_referenceParameters off, the parameters have the member types and the definition stays in the
// class; with it on, the class gets a declaration with the types from m_parameterTypes and
// m_definitions gets the body. At least one member is required: the last parameter writes the
// closing bracket and the last initializer writes the empty body.
void BuildStruct::buildExplicitConstructor() {
    std::ostringstream& out = *m_classBodies;
    const std::string& c = m_className;
    docComment("Явный конструктор");
    const std::size_t last = m_memberCount - 1;
    if (!m_referenceParameters) {
        out << level(2) << "explicit " << c << "(\n";
        for (std::size_t i = 0; i < m_memberCount; ++i) {
            out << level(3) << padded(m_typeTexts[i], m_typeWidth) << " " << m_memberNames[i]
                << (i < last ? ",\n" : ") :\n");
        }
        for (std::size_t i = 0; i < m_memberCount; ++i) {
            out << level(4) << memberColumn(i) << "(" << m_memberNames[i] << ")"
                << (i < last ? ",\n" : " {}\n");
        }
        out << "\n";
        return;
    }
    out << level(2) << "explicit " << c << "(\n";
    for (std::size_t i = 0; i < m_memberCount; ++i) {
        out << level(3) << padded(m_parameterTypes[i], m_parameterWidth) << " " << m_memberNames[i]
            << (i < last ? ",\n" : ");\n");
    }
    std::ostringstream& def = *m_definitions;
    // The definition leaves out "explicit", which C++ allows only on the declaration inside the
    // class. The parameter list has to repeat the declared one type for type, hence the same
    // m_parameterTypes in both loops.
    def << c << "::" << c << "(\n";
    for (std::size_t i = 0; i < m_memberCount; ++i) {
        def << level(1) << padded(m_parameterTypes[i], m_parameterWidth) << " " << m_memberNames[i]
            << (i < last ? ",\n" : ") :\n");
    }
    for (std::size_t i = 0; i < m_memberCount; ++i) {
        def << level(2) << memberColumn(i) << "(" << m_memberNames[i] << ")"
            << (i < last ? ",\n" : " {}\n");
    }
    def << "\n";
}

// Writes both constructors from one template, differing in title, reference kind and assignment.
// The members are assigned in the body and not in an initializer list, so each is
// default-constructed first, and its type has to allow both steps.
void BuildStruct::copyOrMoveConstructor(bool move) {
    const std::string& c = m_className;
    docComment(move ? "Конструктор перемещения" : "Конструктор копирования");
    // p ends with the brace that opens a body, d with the semicolon of a bare declaration.
    const char* const p = move ? " && other) {" : " const & other) {";
    const char* const d = move ? " && other);" : " const & other);";
    auto assignment = [this, move](std::size_t i) {
        const std::string& n = m_memberNames[i];
        // other has a name and is an lvalue even in the move version, so each member needs its own
        // std::move; otherwise it would be copied.
        return move ? " = std::move(other.m_" + n + ");" : " = other.m_" + n + ";";
    };
    std::ostringstream& out = *m_classBodies;
    if (!m_referenceParameters) {
        out << level(2) << "inline " << c << " (" << c << p << "\n";
        for (std::size_t i = 0; i < m_memberCount; ++i) {
            out << level(3) << memberColumn(i) << assignment(i) << "\n";
        }
        out << level(2) << "}\n";
        return;
    }
    out << level(2) << c << " (" << c << d << "\n";
    std::ostringstream& def = *m_definitions;
    def << c << "::" << c << "(" << c << p << "\n";
    for (std::size_t i = 0; i < m_memberCount; ++i) {
        def << level(1) << memberColumn(i) << assignment(i) << "\n";
    }
    def << "}\n";
}

void BuildStruct::buildCopyConstructor() {
    copyOrMoveConstructor(false);
}

void BuildStruct::buildMoveConstructor() {
    copyOrMoveConstructor(true);
}

// The assignment counterpart of copyOrMoveConstructor, with the same split between class text and
// m_definitions. The generated operator returns *this after the self-test and not inside it, so
// assigning an object to itself also returns a valid reference.
void BuildStruct::copyOrMoveOperator(bool move) {
    const std::string& c = m_className;
    docComment(move ? "Оператор перемещения" : "Оператор копирования");
    const char* const p = move ? " && other) {" : " const & other) {";
    const char* const d = move ? " && other);" : " const & other);";
    // The two source heads differ by a blank: "operator =(" and "operator = (".
    const char* const h = move ? "operator = " : "operator =";
    auto assignment = [this, move](std::size_t i) {
        const std::string& n = m_memberNames[i];
        return move ? " = std::move(other.m_" + n + ");" : " = other.m_" + n + ";";
    };
    std::ostringstream& out = *m_classBodies;
    if (!m_referenceParameters) {
        out << level(2) << "inline " << c << "& operator = (" << c << p << "\n";
        // Without this test a self-move would move each member onto itself, which may leave a
        // string or a container without its contents.
        out << level(3) << "if (this != &other) {\n";
        for (std::size_t i = 0; i < m_memberCount; ++i) {
            out << level(4) << memberColumn(i) << assignment(i) << "\n";
        }
        out << level(3) << "}\n";
        out << level(3) << "return *this;\n";
        out << level(2) << "}\n";
        return;
    }
    out << level(2) << c << "& operator = (" << c << d << "\n";
    std::ostringstream& def = *m_definitions;
    def << c << "& " << c << "::" << h << "(" << c << p << "\n";
    def << level(1) << "if (this != &other) {\n";
    for (std::size_t i = 0; i < m_memberCount; ++i) {
        def << level(2) << memberColumn(i) << assignment(i) << "\n";
    }
    def << level(1) << "}\n";
    def << level(1) << "return *this;\n";
    def << "}\n";
}

void BuildStruct::buildOperatorCopy() {
    copyOrMoveOperator(false);
}

void BuildStruct::buildOperatorMove() {
    copyOrMoveOperator(true);
}

// Writes == as a chain over all members and != as its negation, so a change in what counts as
// equal has to be made only in the chain. At least one member is needed, since the last one
// supplies the semicolon of the return statement.
void BuildStruct::buildOperatorCompare() {
    const std::string& c = m_className;
    const std::string param = "* @param[in]  other константная ссылка на сравниваемый объект";
    // Members x and y give "m_x == other.m_x &&" and then "m_y == other.m_y;". The level comes
    // from the caller because the out-of-line text stands two levels further left than the class
    // text.
    auto comparisons = [this](std::ostringstream& to, unsigned at) {
        for (std::size_t i = 0; i < m_memberCount; ++i) {
            to << level(at) << memberColumn(i) << " == other.m_" << m_memberNames[i]
               << (i + 1 < m_memberCount ? " &&\n" : ";\n");
        }
    };
    std::ostringstream& out = *m_classBodies;
    std::ostringstream& def = *m_definitions;

    docComment("Оператор сравнения ==", {param, "* @return  true если параметры одинаковы"});
    if (!m_referenceParameters) {
        out << level(2) << "inline bool operator == (const " << c << "& other) const {\n";
        // An object equals itself without a look at its members. One that holds a floating-point
        // NaN is thus equal to itself, though not to a copy of itself.
        out << level(3) << "if (this != &other) {\n";
        out << level(4) << "return\n";
        comparisons(out, 5);
        out << level(3) << "}\n";
        out << level(3) << "return true;\n";
        out << level(2) << "}\n\n";
    } else {
        out << level(2) << "bool operator == (const " << c << "& other) const;\n";
        def << "bool " << c << "::operator == (const " << c << "& other) const {\n";
        def << level(1) << "if (this != &other) {\n";
        def << level(2) << "return\n";
        comparisons(def, 3);
        def << level(1) << "}\n";
        def << level(1) << "return true;\n";
        def << "}\n\n";
    }

    docComment("Оператор сравнения ==", {param, "* @return  true если параметры не одинаковы"});
    if (!m_referenceParameters) {
        out << level(2) << "inline bool operator != (const " << c << "& other) const {\n";
        out << level(3) << "return !(*this == other);\n";
        out << level(2) << "}\n\n";
    } else {
        out << level(2) << "bool operator != (const " << c << "& other) const;\n";
        def << "bool " << c << "::operator != (const " << c << "& other) const {\n";
        def << level(1) << "return !(*this == other);\n";
        def << "}\n\n";
    }
}

}  // namespace NLX
