// Address space of the controller-program command tests (server.js --commands): namespace
// "urn:pdopc:test:commands", registered right after the server's own, so at index 2 unless --gateway adds its
// namespaces first.
//
//   s=Scalar.<T>, s=Array.<T> (3 elements), s=Matrix.<T> (2 x 3) for T in Boolean SByte Byte Int16 UInt16
//   Int32 UInt32 Int64 UInt64 Float Double String DateTime ByteString; all readable and writable.
//   i=5001 (Int32 5001), s=Ids.String, g=6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9, b=AQID (opaque 01 02 03): one
//   node per identifier kind, each an Int32 variable holding a value of its own.
//   s=Bad: Int32 whose value has status BadSensorFailure.
//   s=Stamped: Int32 4242 whose value carries the source time stamp STAMPED_AT (never written by the tests).
//   s=Mismatch: Int32 array with ValueRank 2 but one ArrayDimensions entry.
//   s=Device (object) with method s=Device.Reset (no arguments).
"use strict";

const opcua = require("node-opcua");
const { DataType, Variant, VariantArrayType, StatusCodes } = opcua;

const NAMESPACE_URI = "urn:pdopc:test:commands";
const GUID_ID = "6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
// 2024-01-02 03:04:05.678 UTC; tests compare the 100-nanosecond count that a read answers with it.
const STAMPED_AT = new Date(Date.UTC(2024, 0, 2, 3, 4, 5, 678));

// [name, type, scalar, six values: array uses the first three, matrix all six]
function typedValues() {
    const d = (s) => new Date(s * 1000);
    return [
        ["Boolean", DataType.Boolean, true, [true, false, true, false, false, true]],
        ["SByte", DataType.SByte, -5, [-128, -1, 0, 1, 2, 127]],
        ["Byte", DataType.Byte, 200, [0, 1, 2, 3, 254, 255]],
        ["Int16", DataType.Int16, -1234, [-32768, -2, 0, 2, 300, 32767]],
        ["UInt16", DataType.UInt16, 54321, [0, 1, 2, 3, 4, 65535]],
        ["Int32", DataType.Int32, -123456789, [-2147483648, -1, 0, 1, 2, 2147483647]],
        ["UInt32", DataType.UInt32, 3000000000, [0, 1, 2, 3, 4, 4294967295]],
        ["Int64", DataType.Int64, [0x12345678, 0x9abcdef0],
            [[0xffffffff, 0xfffffffe], [0, 0], [0, 1], [0, 2], [0, 3], [0x7fffffff, 0xffffffff]]],
        ["UInt64", DataType.UInt64, [0xfedcba98, 0x76543210],
            [[0, 1], [0, 0], [0, 2], [0, 3], [0, 4], [0xffffffff, 0xffffffff]]],
        ["Float", DataType.Float, 3.5, [-1.5, 0, 2.25, 4, 5.5, 6]],
        ["Double", DataType.Double, 2.718281828, [-1e300, 0, 6.02e23, 1, 2, 3]],
        ["String", DataType.String, "Grüße", ["a", "", "xyz", "d", "ee", "fff"]],
        ["DateTime", DataType.DateTime, d(1700000000), [d(0), d(1), d(2147483648), d(3), d(4), d(5)]],
        ["ByteString", DataType.ByteString, Buffer.from([1, 2, 3, 255]),
            [Buffer.from([1]), Buffer.from([2, 3]), Buffer.from([4, 5, 6]), Buffer.from([7]), Buffer.from([8]), Buffer.from([9])]],
    ];
}

function typedArray(dataType, values) {
    switch (dataType) {
        case DataType.SByte: return Int8Array.from(values);
        case DataType.Byte: return Uint8Array.from(values);
        case DataType.Int16: return Int16Array.from(values);
        case DataType.UInt16: return Uint16Array.from(values);
        case DataType.Int32: return Int32Array.from(values);
        case DataType.UInt32: return Uint32Array.from(values);
        case DataType.Float: return Float32Array.from(values);
        case DataType.Double: return Float64Array.from(values);
        default: return values;
    }
}

function build(server) {
    const addressSpace = server.engine.addressSpace;
    const namespace = addressSpace.registerNamespace(NAMESPACE_URI);
    const ns = namespace.index;
    const objects = addressSpace.rootFolder.objects;
    const root = namespace.addFolder(objects, { nodeId: `ns=${ns};s=Commands`, browseName: "Commands" });
    const variable = (nodeId, name, dataType, variant, extra) => namespace.addVariable({
        componentOf: root,
        nodeId: `ns=${ns};${nodeId}`,
        browseName: name,
        dataType: opcua.resolveNodeId(`i=${dataType}`),
        accessLevel: "CurrentRead | CurrentWrite",
        userAccessLevel: "CurrentRead | CurrentWrite",
        value: variant,
        ...(extra || {}),
    });

    for (const [name, dataType, scalar, six] of typedValues()) {
        variable(`s=Scalar.${name}`, `Scalar.${name}`, dataType,
            new Variant({ dataType, arrayType: VariantArrayType.Scalar, value: scalar }), { valueRank: -1 });
        variable(`s=Array.${name}`, `Array.${name}`, dataType,
            new Variant({ dataType, arrayType: VariantArrayType.Array, value: typedArray(dataType, six.slice(0, 3)) }),
            { valueRank: 1, arrayDimensions: [3] });
        variable(`s=Matrix.${name}`, `Matrix.${name}`, dataType,
            new Variant({ dataType, arrayType: VariantArrayType.Matrix, dimensions: [2, 3], value: typedArray(dataType, six) }),
            { valueRank: 2, arrayDimensions: [2, 3] });
    }

    const int32 = (value) => new Variant({ dataType: DataType.Int32, value });
    variable("i=5001", "Ids.Numeric", DataType.Int32, int32(5001));
    variable("s=Ids.String", "Ids.String", DataType.Int32, int32(5002));
    variable(`g=${GUID_ID}`, "Ids.Guid", DataType.Int32, int32(5003));
    variable("b=AQID", "Ids.Opaque", DataType.Int32, int32(5004));

    const bad = variable("s=Bad", "Bad", DataType.Int32, int32(0));
    bad.setValueFromSource(int32(0), StatusCodes.BadSensorFailure);
    const stamped = variable("s=Stamped", "Stamped", DataType.Int32, int32(4242));
    stamped.setValueFromSource(int32(4242), StatusCodes.Good, STAMPED_AT);

    const mismatch = variable("s=Mismatch", "Mismatch", DataType.Int32,
        new Variant({ dataType: DataType.Int32, arrayType: VariantArrayType.Array, value: Int32Array.from([1, 2, 3]) }),
        { valueRank: 1, arrayDimensions: [3] });
    // Set after creation: the address space checks the pair when it is given together.
    mismatch.valueRank = 2;

    const device = namespace.addObject({ organizedBy: root, nodeId: `ns=${ns};s=Device`, browseName: "Device" });
    const reset = namespace.addMethod(device, { nodeId: `ns=${ns};s=Device.Reset`, browseName: "Reset" });
    reset.bindMethod((inputs, context, callback) => callback(null, { statusCode: StatusCodes.Good, outputArguments: [] }));
    return ns;
}

module.exports = { build, typedArray, NAMESPACE_URI };
