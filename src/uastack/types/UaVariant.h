#pragma once
// The OPC UA variant: a scalar, a one-dimensional array or a matrix of one built-in type.
//
// Scalars are held inline (no heap allocation for numeric values); arrays and matrices hold a vector of their
// element type, a matrix also its dimension list (product of the dimensions = element count, checked when
// set and when decoded). The storage index equals the built-in type id, so generic code (the codec, a bridge
// to other variant types) can dispatch on type() and use the templates below; named setters and getters
// exist for each built-in type. Getters do not convert: asking for another type answers BadTypeMismatch.
#include <memory>
#include <type_traits>
#include <variant>
#include <vector>

#include "uastack/types/Box.h"
#include "uastack/types/StatusCodes.h"
#include "uastack/types/UaDateTime.h"
#include "uastack/types/UaDiagnosticInfo.h"
#include "uastack/types/UaExtensionObject.h"
#include "uastack/types/UaLocalizedText.h"
#include "uastack/types/UaNodeId.h"
#include "uastack/types/UaStatus.h"

class UaVariant;
class UaDataValue;

using UaVariantScalarStorage =
    std::variant<std::monostate, OpcUa_Boolean, OpcUa_SByte, OpcUa_Byte, OpcUa_Int16, OpcUa_UInt16, OpcUa_Int32,
                 OpcUa_UInt32, OpcUa_Int64, OpcUa_UInt64, OpcUa_Float, OpcUa_Double, UaString, UaDateTime, UaGuid,
                 UaByteString, UaXmlElement, Box<UaNodeId>, Box<UaExpandedNodeId>, UaStatusCode,
                 Box<UaQualifiedName>, Box<UaLocalizedText>, Box<UaExtensionObject>, Box<UaDataValue>, Box<UaVariant>,
                 Box<UaDiagnosticInfo>>;

// Scalars of these types are held on the heap so that a variant stays small (they are large or contain
// variants themselves); numbers, strings and the other small types are held inline.
constexpr bool uaScalarIsBoxed(int id) {
    return id == OpcUaType_NodeId || id == OpcUaType_ExpandedNodeId || id >= OpcUaType_QualifiedName;
}

using UaVariantArrayStorage =
    std::variant<std::monostate, std::vector<OpcUa_Boolean>, std::vector<OpcUa_SByte>, std::vector<OpcUa_Byte>,
                 std::vector<OpcUa_Int16>, std::vector<OpcUa_UInt16>, std::vector<OpcUa_Int32>,
                 std::vector<OpcUa_UInt32>, std::vector<OpcUa_Int64>, std::vector<OpcUa_UInt64>,
                 std::vector<OpcUa_Float>, std::vector<OpcUa_Double>, std::vector<UaString>, std::vector<UaDateTime>,
                 std::vector<UaGuid>, std::vector<UaByteString>, std::vector<UaXmlElement>, std::vector<UaNodeId>,
                 std::vector<UaExpandedNodeId>, std::vector<UaStatusCode>, std::vector<UaQualifiedName>,
                 std::vector<UaLocalizedText>, std::vector<UaExtensionObject>, std::vector<UaDataValue>,
                 std::vector<UaVariant>, std::vector<UaDiagnosticInfo>>;

// Element type of built-in type Id (the type of a scalar value and of an array element).
template <int Id>
using UaElementType = typename std::variant_alternative_t<Id, UaVariantArrayStorage>::value_type;

inline bool operator==(const UaStatusCode& a, const UaStatusCode& b) { return a.code == b.code; }

enum class UaArrayKind : OpcUa_Byte { Scalar = 0, Array = 1, Matrix = 2 };

class UaVariant {
public:
    UaVariant();
    UaVariant(const UaVariant& other);
    UaVariant(UaVariant&& other) noexcept;
    UaVariant& operator=(const UaVariant& other);
    UaVariant& operator=(UaVariant&& other) noexcept;
    ~UaVariant();

    // Built-in type (OpcUaType_Null when empty).
    OpcUa_BuiltInType type() const { return static_cast<OpcUa_BuiltInType>(m_type); }
    bool isEmpty() const { return m_type == OpcUaType_Null; }
    bool isArray() const { return m_kind != UaArrayKind::Scalar; }
    bool isMatrix() const { return m_kind == UaArrayKind::Matrix; }
    UaArrayKind arrayKind() const { return m_kind; }
    // -1 scalar, 1 array, the dimension count of a matrix.
    OpcUa_Int32 valueRank() const;
    // Element count of an array or matrix (-1 for a null array, 0 for a scalar).
    OpcUa_Int32 arraySize() const;
    // Number of dimensions of a matrix (0 otherwise).
    OpcUa_Int32 dimensionSize() const { return isMatrix() ? static_cast<OpcUa_Int32>(matrixDimensions().size()) : 0; }
    // Dimensions: empty for a scalar, {length} for an array, the list of a matrix.
    std::vector<OpcUa_Int32> arrayDimensions() const;
    bool isNullArray() const { return m_nullArray; }

    void clear() {
        // Decoding fills fresh variants, so the empty case is worth a shortcut.
        if (m_scalar.index() != 0 || m_array) clearStorage();
        m_type = OpcUaType_Null;
        m_kind = UaArrayKind::Scalar;
        m_nullArray = false;
    }
    // Deep copy into another variant (copy construction does the same).
    void copyTo(UaVariant* target) const { *target = *this; }

    bool operator==(const UaVariant& o) const;
    bool operator!=(const UaVariant& o) const { return !(*this == o); }

    // Generic access by built-in type id.
    template <int Id>
    void setScalar(UaElementType<Id> v) {
        if constexpr (std::is_trivially_copyable_v<UaElementType<Id>>) {
            // A variant that already holds a scalar of this type (a result array read again) is overwritten in
            // place, without destroying and making its storage.
            if (auto* held = std::get_if<Id>(&m_scalar); held && !m_array) {
                *held = v;
                m_type = Id;
                m_kind = UaArrayKind::Scalar;
                m_nullArray = false;
                return;
            }
        }
        clear();
        m_type = Id;
        m_scalar.emplace<Id>(std::move(v));
    }
    template <int Id>
    OpcUa_StatusCode getScalar(UaElementType<Id>& out) const {
        if (m_type != Id || m_kind != UaArrayKind::Scalar) return OpcUa_BadTypeMismatch;
        if constexpr (uaScalarIsBoxed(Id))
            out = *std::get<Id>(m_scalar);
        else
            out = std::get<Id>(m_scalar);
        return OpcUa_Good;
    }
    template <int Id>
    void setArray(std::vector<UaElementType<Id>> v) {
        clear();
        m_type = Id;
        m_kind = UaArrayKind::Array;
        arrayPart().values.emplace<Id>(std::move(v));
    }
    // Fails with BadInvalidArgument when a dimension is negative or they do not multiply to the element count.
    template <int Id>
    OpcUa_StatusCode setMatrix(std::vector<UaElementType<Id>> v, std::vector<OpcUa_Int32> dims) {
        if (!dimensionsMatch(dims, v.size())) return OpcUa_BadInvalidArgument;
        clear();
        m_type = Id;
        m_kind = UaArrayKind::Matrix;
        ArrayPart& part = arrayPart();
        part.dims = std::move(dims);
        part.values.emplace<Id>(std::move(v));
        return OpcUa_Good;
    }
    template <int Id>
    OpcUa_StatusCode getArray(std::vector<UaElementType<Id>>& out) const {
        if (m_type != Id || m_kind != UaArrayKind::Array) return OpcUa_BadTypeMismatch;
        out = std::get<Id>(arrayStorage());
        return OpcUa_Good;
    }
    template <int Id>
    OpcUa_StatusCode getMatrix(std::vector<UaElementType<Id>>& out, std::vector<OpcUa_Int32>& dims) const {
        if (m_type != Id || m_kind != UaArrayKind::Matrix) return OpcUa_BadTypeMismatch;
        out = std::get<Id>(arrayStorage());
        dims = matrixDimensions();
        return OpcUa_Good;
    }

    // Direct storage access for the codec and bridges. The array storage of a variant that never held an array
    // reads as empty (monostate); asking for it to fill it creates it.
    const UaVariantScalarStorage& scalarStorage() const { return m_scalar; }
    UaVariantScalarStorage& scalarStorage() { return m_scalar; }
    const UaVariantArrayStorage& arrayStorage() const { return m_array ? m_array->values : emptyArrayStorage(); }
    UaVariantArrayStorage& arrayStorage() { return arrayPart().values; }
    const std::vector<OpcUa_Int32>& matrixDimensions() const { return m_array ? m_array->dims : emptyDimensions(); }
    // Sets type and shape after the storage was filled directly (the decoder does this).
    void setShape(OpcUa_BuiltInType type, UaArrayKind kind, std::vector<OpcUa_Int32> dims, bool nullArray) {
        m_type = type;
        m_kind = kind;
        if (m_array || !dims.empty()) arrayPart().dims = std::move(dims);
        m_nullArray = nullArray;
    }

    static bool dimensionsMatch(const std::vector<OpcUa_Int32>& dims, size_t count);

#define UA_VARIANT_ACCESSORS(Name, Id)                                                                           \
    void set##Name(const UaElementType<Id>& v) { setScalar<Id>(v); }                                            \
    OpcUa_StatusCode to##Name(UaElementType<Id>& v) const { return getScalar<Id>(v); }                        \
    void set##Name##Array(const std::vector<UaElementType<Id>>& v) { setArray<Id>(v); }                        \
    OpcUa_StatusCode to##Name##Array(std::vector<UaElementType<Id>>& v) const { return getArray<Id>(v); }     \
    OpcUa_StatusCode set##Name##Matrix(const std::vector<UaElementType<Id>>& v,                                \
                                       const std::vector<OpcUa_Int32>& dims) {                                 \
        return setMatrix<Id>(v, dims);                                                                          \
    }                                                                                                           \
    OpcUa_StatusCode to##Name##Matrix(std::vector<UaElementType<Id>>& v, std::vector<OpcUa_Int32>& dims) const { \
        return getMatrix<Id>(v, dims);                                                                          \
    }

    UA_VARIANT_ACCESSORS(Boolean, OpcUaType_Boolean)
    UA_VARIANT_ACCESSORS(SByte, OpcUaType_SByte)
    UA_VARIANT_ACCESSORS(Byte, OpcUaType_Byte)
    UA_VARIANT_ACCESSORS(Int16, OpcUaType_Int16)
    UA_VARIANT_ACCESSORS(UInt16, OpcUaType_UInt16)
    UA_VARIANT_ACCESSORS(Int32, OpcUaType_Int32)
    UA_VARIANT_ACCESSORS(UInt32, OpcUaType_UInt32)
    UA_VARIANT_ACCESSORS(Int64, OpcUaType_Int64)
    UA_VARIANT_ACCESSORS(UInt64, OpcUaType_UInt64)
    UA_VARIANT_ACCESSORS(Float, OpcUaType_Float)
    UA_VARIANT_ACCESSORS(Double, OpcUaType_Double)
    UA_VARIANT_ACCESSORS(String, OpcUaType_String)
    UA_VARIANT_ACCESSORS(DateTime, OpcUaType_DateTime)
    UA_VARIANT_ACCESSORS(Guid, OpcUaType_Guid)
    UA_VARIANT_ACCESSORS(ByteString, OpcUaType_ByteString)
    UA_VARIANT_ACCESSORS(XmlElement, OpcUaType_XmlElement)
    UA_VARIANT_ACCESSORS(NodeId, OpcUaType_NodeId)
    UA_VARIANT_ACCESSORS(ExpandedNodeId, OpcUaType_ExpandedNodeId)
    UA_VARIANT_ACCESSORS(StatusCode, OpcUaType_StatusCode)
    UA_VARIANT_ACCESSORS(QualifiedName, OpcUaType_QualifiedName)
    UA_VARIANT_ACCESSORS(LocalizedText, OpcUaType_LocalizedText)
    UA_VARIANT_ACCESSORS(ExtensionObject, OpcUaType_ExtensionObject)
    UA_VARIANT_ACCESSORS(DiagnosticInfo, OpcUaType_DiagnosticInfo)
#undef UA_VARIANT_ACCESSORS

    // DataValue accessors are defined where UaDataValue is complete.
    void setDataValue(const UaDataValue& v);
    OpcUa_StatusCode toDataValue(UaDataValue& v) const;
    void setDataValueArray(const std::vector<UaDataValue>& v);
    OpcUa_StatusCode toDataValueArray(std::vector<UaDataValue>& v) const;

    // Arrays of variants (a scalar variant inside a variant is not allowed on the wire).
    void setVariantArray(const std::vector<UaVariant>& v) { setArray<OpcUaType_Variant>(v); }
    OpcUa_StatusCode toVariantArray(std::vector<UaVariant>& v) const { return getArray<OpcUaType_Variant>(v); }

    // Convenience for the common case: the text of a String scalar, empty otherwise.
    std::string toString() const;

private:
    // Arrays and matrices live apart, so that a scalar variant (the common case: one value read or written) stays
    // small and is made, moved and destroyed without touching them.
    struct ArrayPart {
        UaVariantArrayStorage values;
        std::vector<OpcUa_Int32> dims;
    };
    void clearStorage();
    ArrayPart& arrayPart();
    static const UaVariantArrayStorage& emptyArrayStorage();
    static const std::vector<OpcUa_Int32>& emptyDimensions();

    OpcUa_Byte m_type = OpcUaType_Null;
    UaArrayKind m_kind = UaArrayKind::Scalar;
    bool m_nullArray = false;
    UaVariantScalarStorage m_scalar;
    std::unique_ptr<ArrayPart> m_array;
};

// The Boolean setter takes any byte: 0 false, any other value true (stored unchanged).
