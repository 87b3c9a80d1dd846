/*
 * Drives the model check and turns its findings into one exception text. Construction takes the
 * name lists, loads the message templates and appends the built-in primitives; StartDiagnostics
 * then builds the patterns and runs the checks until one returns true. A finding made by record
 * gets its text from a template and goes to the end of errorInformation, where StartDiagnostics
 * picks it up, adds the advice and asks lineOf for the place. The tables at the top are tied to
 * this code by position and encoding, so their order matters.
 */
#include "precompiler/checker/DiagnosticClass.h"

#include "precompiler/checker/CheckerGroups.h"
#include "precompiler/frontend/SourcePlace.h"
#include "precompiler/typegen/NameCheck.h"

#include "ZetException.h"

#include <QRegExp>
#include <QRegExpValidator>

#include <string>

namespace {

// Message templates; the index is the error code. 1, 21, 23, 24 and 36 are raised by no check
// but keep their places.
const char* const ERROR_TEXTS[] = {
    /* 0 */ "%1 содержат тип с именем '%2', которое является недопустимым.",
    /* 1 */ "%1 содержат тип с именем '%2', который ссылается на недопустимый тип '%3'.",
    /* 2 */ "%1 содержат тип с именем '%2', который ссылается на несуществующий тип '%3'.",
    /* 3 */ "%1 содержат тип с именем '%2', который имеет элемент с неверной длиной '%3'.",
    /* 4 */ "%1 содержат тип с именем '%2', который имеет неверную границу '%3'.",
    /* 5 */ "%1 содержат тип с именем '%2', который имеет неверное значение ключа '%3'.",
    /* 6 */
    "%1 содержат тип с именем '%2', который имеет неверное значение признака расширяемости '%3'.",
    /* 7 */ "%1 содержат тип с именем '%2', у которого отсутствует список элементов.",
    /* 8 */ "%1 содержат тип с именем '%2', у которого есть дубликат в типе '%3'.",
    /* 9 */
    "%1 содержат тип с именем '%2', у которого есть элемент с недопустимым идентификатором '%3'.",
    /* 10 */
    "%1 содержат тип с именем '%2', у которого есть элемент с недопустимым значением '%3'.",
    /* 11 */
    "%1 содержат тип с именем '%2', у которого есть элементы с одинаковым идентификатором '%3'.",
    /* 12 */ "%1 содержат тип с именем '%2', у которого есть элементы с одинаковым значением '%3'.",
    /* 13 */ "%1 содержат тип с именем '%2', у которого есть элемент с несуществующим типом '%3'.",
    /* 14 */
    "%1 содержат тип с именем '%2', который имеет элемент '%3' с не верным признаком '%4'.",
    /* 15 */ "%1 содержат тип с именем '%2', который имеет признак, тип которого '%3' недопустим.",
    /* 16 */
    "%1 содержат тип с именем '%2', который в качестве альтернативы использует тип '%3', но "
    "используемая величина альтернативы '%4' не является ни именем элемента, ни его значением.",
    /* 17 */
    "%1 содержат тип с именем '%2', который в качестве альтернативы использует тип '%3', но "
    "используемая величина '%4' не может являться значением альтернативы.",
    /* 18 */ "%1 содержат тип с именем '%2', который не является структурой.",
    /* 19 */ "%1 содержат тип с именем '%2', у которого указан не правильный ключ '%3'.",
    /* 20 */
    "%1 содержат тип с именем '%2', у которого элемент с именем '%3', тип данного элемента не "
    "позволяет указать значение признака ключа равное 'true'.",
    /* 21 */
    "%1 содержат тип с именем '%2', который ссылается на тип '%3' с признаком ключа '%4', не "
    "позволяющим использовать данный тип как ключ.",
    /* 22 */
    "%1 содержат тип с именем '%2', базирующийся на структуре '%3', в которой ошибочно указан тип "
    "ключа '%4'. Данный тип не может быть ключом: а) такого типа нет в модели данных; б) у данного "
    "типа признак ключа указан не 'true'.",
    /* 23 */
    "%1 содержат тип с именем '%2', который не содержит ссылку на тип '%3' в ключевой "
    "последовательности.",
    /* 24 */
    "%1 содержат тип с именем '%2', который ссылается на тип '%3', который в свою очередь не "
    "содержит ссылки на дочерний тип '%4'.",
    /* 25 */
    "%1 содержат тип с именем '%2', который содержит элемент '%3' со сдвигом, превышающим "
    "максимально допустимое значение.",
    /* 26 */
    "%1 содержат тип с именем '%2', у которого есть элемент '%3' с дублированным значением "
    "смещения.",
    /* 27 */ "%1 с именем '%2' не может быть использовано.",
    /* 28 */ "%1 содержат тип с именем '%2', у которого элементы имеют ошибочный тип '%3'.",
    /* 29 */
    "%1 содержат тип с именем '%2', у которого число элементов '%3' превышает максимально "
    "допустимое для данного типа '%4'.",
    /* 30 */
    "%1 содержат тип с именем '%2', у которого элемент меньше минимально допустимого для данного "
    "типа '%3'.",
    /* 31 */
    "%1 содержат тип с именем '%2', у которого элемент больше максимально допустимого для данного "
    "типа '%3'.",
    /* 32 */ "%1 содержат тип с именем '%2', у которого не правильно задана размерность '%3'.",
    /* 33 */
    "%1 содержат тип с именем '%2', который имеет ссылку на самого себя в подчиненном типе '%3'.",
    /* 34 */
    "%1 содержат тип с именем '%2', который не содержит альтернативу, выбираемую по умолчанию, или "
    "таких альтернатив указано несколько.",
    /* 35 */
    "%1 содержат тип с именем '%2', у которого есть элементы с одинаковым идентификатором '%3', но "
    "имеющие разные типы.",
    /* 36 */
    "%1 содержат тип с именем '%2', у которого имя совпадает с именем элемента базовой структуры.",
    /* 37 */
    "%1 содержат тип с именем '%2', который содержит элемент с именем '%3', ссылающийся на тип "
    "'%4' с признаком ключа '%5', не позволяющим использовать данный тип как ключ.",
    /* 38 */
    "%1 содержат тип с именем '%2', у которого есть дубликат в типе '%3' с именем '%4', "
    "отличающимся только регистром букв.",
    /* 39 */
    "%1 содержат тип с именем '%2', который в качестве альтернативы использует тип '%3', но "
    "величина альтернативы '%4' выходит за пределы значений данного типа.",
    /* 40 */
    "%1 содержат тип с именем '%2', у которого величины альтернатив '%3' и '%4' задают одно и то "
    "же значение.",
    /* 41 */
    "%1 содержат тип с именем '%2', у которого элемент с именем '%3' указан в нескольких "
    "альтернативах.",
    /* 42 */
    "%1 содержат тип с именем '%2', у которого есть элемент '%3' с именем, совпадающим с именем "
    "типа данных модели.",
    /* 43 */
    "%1 содержат тип с именем '%2', у которого есть элемент '%3' с именем, совпадающим с именем "
    "метода темы.",
    /* 44 */
    "%1 содержат тип с именем '%2', который использует объявленный в модели простой тип '%3': "
    "код создается только для встроенных простых типов.",
};

// One row of the built-in table. addPrimitives reads name and cppType as Latin-1 and only
// definition as UTF-8, so Russian text belongs in definition alone.
struct BuiltInPrimitive {
    const char* name;
    const char* cppType;
    int kind;
    const char* definition;
};

// The kinds run from 1 to 13 in row order, but addPrimitives copies the number from the row and
// does not derive it from the position, so a new row needs its own kind.
const BuiltInPrimitive BUILT_IN_PRIMITIVES[] = {
    {"Boolean", "bool", 1,
     "Булевый тип, данные этого типа могут принимать только одно из двух значений: 1 или 0 (true "
     "или false соответственно)"},
    {"Byte", "uint8_t", 2, "Байт содержит 8 бит, не имеет числового значения."},
    {"Int16", "int16_t", 3,
     "Целое со знаком, этот тип описывает целое число, значение которого лежит в диапазоне от "
     "-32768 до +32767."},
    {"UInt16", "uint16_t", 4,
     "Целое без знака, этот тип описывает целое число, значение которого лежит в диапазоне от 0 до "
     "+65535."},
    {"Int32", "int32_t", 5,
     "Целое со знаком, этот тип описывает целое число, значение которого лежит в диапазоне от "
     "-2147483648 до +2147483647."},
    // "to" is as the texts have always read.
    {"UInt32", "uint32_t", 6,
     "Целое без знака, этот тип описывает целое число, значение которого лежит в диапазоне от 0 to "
     "+4294967295."},
    {"Int64", "int64_t", 7,
     "Целое со знаком, этот тип описывает целое число, значение которого лежит в диапазоне от - "
     "9223372036854775808 до +9223372036854775807."},
    {"UInt64", "uint64_t", 8,
     "Целое без знака, этот тип описывает целое число, значение которого лежит в диапазоне от 0 до "
     "+18446744073709551615."},
    {"Float32", "float", 9,
     "32-х разрядное число с плавающей запятой, описывает дробные числа одинарной точности."},
    {"Float64", "double", 10,
     "64-х разрядное число с плавающей запятой, описывает дробные числа двойной точности."},
    {"Float128", "long double", 11,
     "128-ми разрядное число с плавающей запятой, описывает дробные числа учетверенной точности."},
    {"Char8", "char", 12, "Данный тип описывает набор  символов согласно стандарту ISO-8859-1."},
    {"Char32", "wchar_t", 13,
     "Данный тип описывает универсальный набор символов (Universal Character Set (UCS))."},
};

// C++ words a generated name must not be, in seven groups tried in order.
const char* const RESERVED_WORDS[7][15] = {
    {"and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch", "char",
     "class", "compl", "const"},
    {"const_cast", "continue", "default", "delete", "do", "double", "dynamic_cast", "else", "enum",
     "explicit", "export", "extern"},
    {"false", "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable",
     "namespace", "new", "not", "not_eq", "operator"},
    {"or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast", "return",
     "short", "signed", "sizeof", "static", "static_cast"},
    {"struct", "switch", "template", "this", "throw", "true", "try", "typedef", "typeid",
     "typename", "union"},
    {"unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq"},
    {"alignas", "alignof", "char16_t", "char32_t", "constexpr", "decltype", "noexcept", "nullptr",
     "static_assert", "thread_local", "override", "final"},
};

// QRegExpValidator accepts a text only when the whole of it matches, so the patterns need no
// anchors of their own. Matching is case-sensitive, and the validator has no Qt parent: the
// returned pointer is its sole owner.
std::unique_ptr<QRegExpValidator> validator(const QString& pattern) {
    return std::unique_ptr<QRegExpValidator>(
        new QRegExpValidator(QRegExp(pattern, Qt::CaseSensitive, QRegExp::RegExp)));
}

// Pairs a check with the start of the exception text used when that check fails, so the two cannot
// drift apart when steps are reordered.
struct Step {
    bool (DiagnosticClass::*check)();
    const char* prefix;
};

}  // namespace

// The order matters: both name lists are taken before addPrimitives, so that the names declared in
// the model stay distinguishable from the built-in ones. As the built-in records go to the end of
// the list, positions taken earlier remain valid. Patterns are not built here but at the start of
// StartDiagnostics.
DiagnosticClass::DiagnosticClass(EditorInternalTypes::VEXA_Types* mainModel,
                                 EditorInternalTypes::VEXA_Types* allModulesModel)
    : mainModel(mainModel), allModulesModel(allModulesModel) {
    UpdateListAllNames();
    UpdateListAllKeysNames();
    SetErrorsTextList();
    addPrimitives();
}

// Defined here because the header only forward-declares QRegExpValidator, and destroying the
// unique_ptr members needs the complete type.
DiagnosticClass::~DiagnosticClass() = default;

void DiagnosticClass::UpdateListAllNames() {
    // A copy taken once: type names added to the modules' model after construction are not seen by
    // the checks.
    allModulesTypeNames = allModulesModel->getAllTypesNames();
}

// Appends in table order, which is what makes a list index equal to an error code. Inserting or
// removing a template in the middle would shift the codes after it; a new one goes to the end and
// gets code 45.
void DiagnosticClass::SetErrorsTextList() {
    for (const char* text : ERROR_TEXTS) {
        errorsTextList.append(QString::fromUtf8(text));
    }
}

// Does not look for records that are already there, so each checker constructed on the same main
// model adds another thirteen.
void DiagnosticClass::addPrimitives() {
    for (const BuiltInPrimitive& row : BUILT_IN_PRIMITIVES) {
        EditorInternalTypes::Primitive primitive;
        primitive.m_name = QString::fromLatin1(row.name);
        primitive.m_type = QString::fromLatin1(row.cppType);
        // The key mark is text, not a bool, so it has to be spelled exactly like this.
        primitive.m_key = QStringLiteral("true");
        primitive.m_definition = QString::fromUtf8(row.definition);
        primitive.m_kind = row.kind;
        mainModel->m_primitives.append(primitive);
    }
}

void DiagnosticClass::createValidators() {
    // A letter or underscore, then any number of letters, digits or underscores. The repeated
    // group may match nothing, so "x" passes, while "2x" fails on its first character.
    identifierValidator = validator(QStringLiteral("([_A-Za-z])([A-Za-z_0-9]?)+"));
    // Starting from an empty list keeps a repeated call from adding the seven groups a second
    // time.
    reservedWordValidators.clear();
    for (const auto& group : RESERVED_WORDS) {
        QStringList alternatives;
        for (const char* word : group) {
            // Rows shorter than 15 words are padded with null pointers by the array
            // initialization; only the third row is full.
            if (word != nullptr) {
                // A group becomes one pattern such as "^and\b|^and_eq\b|...". Since the whole text
                // has to match, "and" is caught but "android" is not.
                alternatives.append(QLatin1Char('^') + QLatin1String(word) + QLatin1String("\\b"));
            }
        }
        reservedWordValidators.push_back(validator(alternatives.join(QLatin1Char('|'))));
    }
    // At most one minus sign, then at least one digit: "-5" and "007" pass, "+5", "-" and an empty
    // text do not. The pattern sets no limit on the size of the number.
    integerValidator = validator(QStringLiteral("[\\-]{,1}[0-9]+"));
    // Only the exact lower-case words pass; "True" and "1" are refused.
    booleanValidator = validator(QStringLiteral("\\b(true|false)\\b"));
    extensibilityValidator = validator(QStringLiteral("\\b(final|extensible|mutable)\\b"));
    // Accepts -1, plain digits, or nothing at all, because the second branch may match no
    // characters. Other negative values such as "-2" fail.
    lengthValidator = validator(QStringLiteral("(\\-1)|([0-9]*)"));
    // Positive numbers without a leading zero, one blank between two: the front end splits the
    // dimensions at single blanks and reads what is no number as 0.
    dimensionsValidator = validator(QStringLiteral("[1-9][0-9]*( [1-9][0-9]*)*"));
    // Names joined by double colons, with an optional leading pair. The last character must belong
    // to a name, so "::Abc" and "A::B" pass while "A::" and "A:B" do not.
    qualifiedNameValidator =
        validator(QStringLiteral("([_A-Za-z]|::)(([a-zA-Z_0-9]|::)*([a-zA-Z_0-9]))+"));
    // Exactly one character: "a" and "7" pass, "ab" and an empty text do not.
    alphanumericValidator = validator(QStringLiteral("[0-9A-Za-z]"));
}

// Returning normally means that no check returned true. The patterns must be built before the
// first step, because the checks dereference the validators through isAcceptable.
void DiagnosticClass::StartDiagnostics() {
    createValidators();
    // The table sits inside the method because the checks are private and may only be named from
    // within the class.
    static const Step STEPS[] = {
        {&DiagnosticClass::CheckSpaceNameSintax,
         "Ошибка: DiagnosticClass::StartDiagnostics:CheckSpaceNameSintax : "},
        {&DiagnosticClass::CheckAllNamesSintax,
         "Ошибка: DiagnosticClass::StartDiagnostics:CheckAllNamesSintax : "},
        {&DiagnosticClass::CheckAllPointingTypes,
         "Ошибка: DiagnosticClass::StartDiagnostics:CheckAllPointingTypes : "},
        {&DiagnosticClass::CheckMainParameters,
         "Ошибка: DiagnosticClass::StartDiagnostics:CheckMainParameters : "},
        {&DiagnosticClass::CheckDoublingNames,
         "Ошибка: DiagnosticClass::StartDiagnostics:CheckDoublingNames : "},
        {&DiagnosticClass::CheckEnumElements,
         "Ошибка: DiagnosticClass::StartDiagnostics:CheckEnumElements : "},
        {&DiagnosticClass::CheckBitSetElements,
         "Ошибка: DiagnosticClass::StartDiagnostics:CheckBitSetElements : "},
        {&DiagnosticClass::CheckUnionElements,
         "Ошибка: DiagnosticClass::StartDiagnostics:CheckUnionElements : "},
        {&DiagnosticClass::CheckStructureElements,
         "Ошибка: DiagnosticClass::StartDiagnostics:CheckStructureElements : "},
        {&DiagnosticClass::TestItselfReference,
         "Ошибка: DiagnosticClass::StartDiagnostics:TestItselfReference : "},
        // The blank after the colon is how this prefix has always read.
        {&DiagnosticClass::CheckTopicKeys,
         "Ошибка: DiagnosticClass::StartDiagnostics: CheckTopicKeys : "},
        {&DiagnosticClass::CheckDeclaredPrimitives,
         "Ошибка: DiagnosticClass::StartDiagnostics:CheckDeclaredPrimitives : "},
    };
    for (const Step& step : STEPS) {
        if ((this->*step.check)()) {
            // A check that returns true must have called record before: last() on an empty vector
            // is undefined. The finding to be reported must also be the latest one appended.
            const ErrorInformationStruct& finding = errorInformation.last();
            // The separating blank is added only when there is advice, so a message without it
            // gets no stray blank before the place.
            const QString advice =
                finding.advice.isEmpty() ? QString() : QLatin1Char(' ') + finding.advice;
            // toStdString yields UTF-8, the encoding in which the templates were read, so the
            // Russian text survives the conversion.
            throw NLX::ZetException(
                std::string(step.prefix) + (finding.message + advice).toStdString() +
                sourcePlace(mainModel->m_fileName.toStdString(), lineOf(finding)));
        }
    }
}

namespace {

// Name is a pointer to the data member holding the name, because the record types call it
// differently: m_name, m_nameUnion or m_structName. The first match wins, so of two records with
// the same name the earlier one gives the line.
template <typename List, typename Name>
int lineNamed(const List& records, Name name, const QString& wanted) {
    for (const auto& record : records) {
        if (record.*name == wanted) {
            return record.m_line;
        }
    }
    // Zero stands for an unknown line, the same value lineOf uses for kinds it does not handle.
    return 0;
}

}  // namespace

// Prefers the line the check stored for the element itself. Without one it searches the list that
// belongs to the finding's kind for the type's name, so a finding recorded under the wrong kind
// would end without a line.
int DiagnosticClass::lineOf(const ErrorInformationStruct& finding) const {
    if (finding.line > 0) {
        return finding.line;
    }
    const QString& name = finding.typeName;
    const EditorInternalTypes::VEXA_Types& m = *mainModel;
    switch (finding.typeKind) {
        case EditorInternalTypes::KIND_ENUMERATION:
            return lineNamed(m.m_enumerations, &EditorInternalTypes::Enumeration::m_name, name);
        case EditorInternalTypes::KIND_MAP:
            return lineNamed(m.m_maps, &EditorInternalTypes::MapData::m_name, name);
        case EditorInternalTypes::KIND_SEQUENCE:
            return lineNamed(m.m_sequences, &EditorInternalTypes::Sequence::m_name, name);
        case EditorInternalTypes::KIND_ARRAY:
            return lineNamed(m.m_arrays, &EditorInternalTypes::Array::m_name, name);
        case EditorInternalTypes::KIND_STRING:
            return lineNamed(m.m_strings, &EditorInternalTypes::String::m_name, name);
        case EditorInternalTypes::KIND_BITSET:
            return lineNamed(m.m_bitSets, &EditorInternalTypes::BitSet::m_name, name);
        case EditorInternalTypes::KIND_ALIAS:
            return lineNamed(m.m_aliases, &EditorInternalTypes::Alias::m_name, name);
        case EditorInternalTypes::KIND_UNION:
            return lineNamed(m.m_unions, &EditorInternalTypes::Union::m_nameUnion, name);
        case EditorInternalTypes::KIND_STRUCTURE:
            return lineNamed(m.m_structures, &EditorInternalTypes::StructureQ::m_name, name);
        case GROUP_PRIMITIVES:
            return lineNamed(m.m_primitives, &EditorInternalTypes::Primitive::m_name, name);
        // Topics are found by the name of their structure, so a finding for a topic must carry
        // that name as typeName. If two topics share a structure, the line is that of the first.
        case GROUP_TOPICS:
            return lineNamed(m.m_topicTypes, &EditorInternalTypes::TopicType::m_structName, name);
        default:
            return 0;
    }
}

// Looks the number up in a table, as the codes follow no formula: 26 gives 1011, 27 gives 1041,
// and the step from aliases to unions is 20 instead of 10. A new kind needs a row here and a case
// in lineOf.
int DiagnosticClass::GetIntTypeWidget(int typeKind, QString* groupName) {
    static const struct {
        int kind;
        const char* name;
        int code;
    } GROUPS[] = {
        {EditorInternalTypes::KIND_ENUMERATION, "Перечисления", 1051},
        {EditorInternalTypes::KIND_MAP, "Словари", 1061},
        {EditorInternalTypes::KIND_SEQUENCE, "Последовательности", 1071},
        {EditorInternalTypes::KIND_ARRAY, "Массивы", 1081},
        {EditorInternalTypes::KIND_STRING, "Строковые данные", 1091},
        {EditorInternalTypes::KIND_BITSET, "Наборы бит", 1101},
        {EditorInternalTypes::KIND_ALIAS, "Алиасы", 1111},
        {EditorInternalTypes::KIND_UNION, "Объединения", 1131},
        {EditorInternalTypes::KIND_STRUCTURE, "Структуры", 1141},
        {GROUP_PRIMITIVES, "Простые типы", 1011},
        {GROUP_TOPICS, "Типы данных топиков", 1041},
    };
    for (const auto& group : GROUPS) {
        if (group.kind == typeKind) {
            // A null groupName is allowed for callers that only want the code.
            if (groupName != nullptr) {
                *groupName = QString::fromUtf8(group.name);
            }
            return group.code;
        }
    }
    // The name is written for an unknown kind too, so the caller's string does not keep an old
    // value and a message built from it still has a first word.
    if (groupName != nullptr) {
        *groupName = QString::fromUtf8("Неизвестный тип");
    }
    return -1;
}

// Code 27 with the values "Массивы" and "Arr" gives "Массивы с именем 'Arr' не может быть
// использовано." A code outside the list yields an empty template and so an empty message, not an
// error.
QString DiagnosticClass::fillMessage(int code, const QStringList& values) const {
    // One pass, so that a value holding "%3" is not filled in again.
    const QString text = errorsTextList.value(code);
    QString message;
    for (int i = 0; i < text.size(); ++i) {
        // Reads one digit only, so a template can refer to nine values at most: "%12" would be
        // value 1 followed by the character 2. A percent sign at the very end or before a
        // non-digit gives -1.
        const int number =
            i + 1 < text.size() && text[i] == QLatin1Char('%') ? text[i + 1].digitValue() : -1;
        // Placeholders count from 1 and the list from 0. A number without a value stays in the
        // text: with three values, "%4" is copied as it stands, which makes a forgotten argument
        // visible in the message.
        if (number >= 1 && number <= values.size()) {
            message += values[number - 1];
            // Steps over the digit; the loop's own increment steps over the percent sign.
            ++i;
        } else {
            message += text[i];
        }
    }
    return message;
}

// The caller's values begin at %3, because the group name and type name are put in front: code 3
// with the single value "7" shows 7 as the wrong length. The returned reference points into the
// vector and may dangle after the next append, so the line and advice must be set before another
// finding is recorded.
ErrorInformationStruct& DiagnosticClass::record(int typeKind, const QString& typeName, int code,
                                                const QStringList& values) {
    ErrorInformationStruct finding;
    finding.typeName = typeName;
    finding.typeKind = typeKind;
    QString groupName;
    // Must run before the message is filled, since it also supplies the group name that becomes
    // %1.
    finding.groupCode = GetIntTypeWidget(typeKind, &groupName);
    finding.message = fillMessage(code, QStringList{groupName, typeName} + values);
    errorInformation.append(finding);
    return errorInformation.last();
}

// An intermediate result counts as a refusal: "-" could still grow into a number, but as a
// finished value it is wrong. validate takes its arguments by non-const reference, hence the copy
// and the otherwise unused position.
bool DiagnosticClass::isAcceptable(const QRegExpValidator& validator, const QString& text) const {
    QString copy = text;
    int position = 0;
    return validator.validate(copy, position) == QValidator::Acceptable;
}

// Needs createValidators to have run; before that the group list is empty and only the library
// names would be caught. The first matching group settles it, and otherwise a non-empty fault text
// from libraryNameFault means the name is refused.
bool DiagnosticClass::isReservedWord(const QString& text) const {
    for (const Validator& words : reservedWordValidators) {
        if (isAcceptable(*words, text)) {
            return true;
        }
    }
    // Macros, reserved identifiers and the library calls of generated code break it as surely.
    return !NLX::libraryNameFault(text.toStdString()).empty();
}
