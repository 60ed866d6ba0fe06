/*
 * Implements UaVariant's copying, shape queries and comparison. The scalar sits inline, while
 * arrays and matrices live in a lazily created ArrayPart that each copy duplicates. Const readers
 * of a variant without one get static empty storage and dimensions.
 */
#include "uastack/types/UaVariant.h"

#include "uastack/types/UaDataValue.h"

UaVariant::UaVariant() = default;
// The ArrayPart is duplicated, so a copy's array or matrix is independent of the source's.
UaVariant::UaVariant(const UaVariant& other)
    : m_type(other.m_type),
      m_kind(other.m_kind),
      m_nullArray(other.m_nullArray),
      m_scalar(other.m_scalar),
      m_array(other.m_array ? std::make_unique<ArrayPart>(*other.m_array) : nullptr) {}
UaVariant::UaVariant(UaVariant&& other) noexcept = default;
UaVariant& UaVariant::operator=(const UaVariant& other) {
    if (this != &other) {
        m_type = other.m_type;
        m_kind = other.m_kind;
        m_nullArray = other.m_nullArray;
        m_scalar = other.m_scalar;
        // An existing ArrayPart is assigned into rather than reallocated; when the source has
        // none, ours is reset.
        if (!other.m_array)
            m_array.reset();
        else if (m_array)
            *m_array = *other.m_array;
        else
            m_array = std::make_unique<ArrayPart>(*other.m_array);
    }
    return *this;
}
UaVariant& UaVariant::operator=(UaVariant&& other) noexcept = default;
UaVariant::~UaVariant() = default;

// Creates the ArrayPart on first use; setArray, setMatrix and the non-const arrayStorage go
// through here.
UaVariant::ArrayPart& UaVariant::arrayPart() {
    if (!m_array) m_array = std::make_unique<ArrayPart>();
    return *m_array;
}

const UaVariantArrayStorage& UaVariant::emptyArrayStorage() {
    static const UaVariantArrayStorage empty;
    return empty;
}

const std::vector<OpcUa_Int32>& UaVariant::emptyDimensions() {
    static const std::vector<OpcUa_Int32> empty;
    return empty;
}

OpcUa_Int32 UaVariant::valueRank() const {
    switch (m_kind) {
        case UaArrayKind::Scalar: return -1;
        case UaArrayKind::Array: return 1;
        // A matrix's rank is its dimension count, e.g. dims {2, 3} give 2.
        case UaArrayKind::Matrix: return static_cast<OpcUa_Int32>(matrixDimensions().size());
    }
    return -1;
}

OpcUa_Int32 UaVariant::arraySize() const {
    if (m_kind == UaArrayKind::Scalar) return 0;
    if (m_nullArray) return -1;
    return std::visit(
        [](const auto& v) -> OpcUa_Int32 {
            // Monostate means an array kind whose storage was never filled, counted as 0 elements.
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
                return 0;
            else
                return static_cast<OpcUa_Int32>(v.size());
        },
        arrayStorage());
}

std::vector<OpcUa_Int32> UaVariant::arrayDimensions() const {
    if (m_kind == UaArrayKind::Matrix) return matrixDimensions();
    // A null array reports dimension {0}, not {-1}.
    if (m_kind == UaArrayKind::Array) return {arraySize() < 0 ? 0 : arraySize()};
    return {};
}

void UaVariant::clearStorage() {
    m_scalar = std::monostate();
    m_array.reset();
}

// Shape is compared first; for a scalar only the scalar storage counts, so leftover array storage
// is ignored.
bool UaVariant::operator==(const UaVariant& o) const {
    if (m_type != o.m_type || m_kind != o.m_kind || m_nullArray != o.m_nullArray ||
        matrixDimensions() != o.matrixDimensions())
        return false;
    if (m_kind == UaArrayKind::Scalar) return m_scalar == o.m_scalar;
    return arrayStorage() == o.arrayStorage();
}

// Empty dims and any negative dim fail, and the product stops early once it exceeds 0xFFFFFFFF.
// For example, {2, 3} with 6 elements passes, {2, 3} with 5 fails, and {0, 4} with 0 passes.
bool UaVariant::dimensionsMatch(const std::vector<OpcUa_Int32>& dims, size_t count) {
    if (dims.empty()) return false;
    unsigned long long product = 1;
    for (OpcUa_Int32 d : dims) {
        if (d < 0) return false;
        product *= static_cast<unsigned long long>(d);
        if (product > 0xFFFFFFFFull) return false;
    }
    return product == count;
}

std::string UaVariant::toString() const {
    // Only a String scalar yields text; numbers and arrays give an empty string, with no
    // conversion.
    if (m_type == OpcUaType_String && m_kind == UaArrayKind::Scalar) return std::get<OpcUaType_String>(m_scalar).str();
    return std::string();
}

void UaVariant::setDataValue(const UaDataValue& v) { setScalar<OpcUaType_DataValue>(v); }
OpcUa_StatusCode UaVariant::toDataValue(UaDataValue& v) const { return getScalar<OpcUaType_DataValue>(v); }
void UaVariant::setDataValueArray(const std::vector<UaDataValue>& v) { setArray<OpcUaType_DataValue>(v); }
OpcUa_StatusCode UaVariant::toDataValueArray(std::vector<UaDataValue>& v) const {
    return getArray<OpcUaType_DataValue>(v);
}
