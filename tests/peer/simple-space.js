// Nodes that the simple command tests add to the gateway address space, in the namespace
// "urn:pdopc:test:third" beside s=Int32, s=Double and s=String: a numeric and a GUID identifier, a writable
// Byte array (the simple write sends its data as one), an Int16 array and a text with characters outside
// ASCII that the ANSI code page has.
"use strict";

const { DataType, Variant, VariantArrayType } = require("node-opcua");

const kSimpleGuid = "1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D";

function addSimpleCommandNodes(namespace, folder) {
    const ns = namespace.index;
    const add = (nodeId, name, dataType, variant) =>
        namespace.addVariable({
            componentOf: folder,
            nodeId: `ns=${ns};${nodeId}`,
            browseName: name,
            dataType,
            accessLevel: "CurrentRead | CurrentWrite",
            userAccessLevel: "CurrentRead | CurrentWrite",
            value: variant,
        });
    add("i=4242", "SimpleNumeric", "Int32", new Variant({ dataType: DataType.Int32, value: 4242 }));
    add("i=0", "SimpleZero", "Int32", new Variant({ dataType: DataType.Int32, value: -7 }));
    add(`g=${kSimpleGuid}`, "SimpleGuid", "Double", new Variant({ dataType: DataType.Double, value: 6.25 }));
    add("s=Simple.Bytes", "SimpleBytes", "Byte",
        new Variant({ dataType: DataType.Byte, arrayType: VariantArrayType.Array, value: Buffer.from([1, 2, 3]) }));
    add("s=Simple.Int16Array", "SimpleInt16Array", "Int16",
        new Variant({ dataType: DataType.Int16, arrayType: VariantArrayType.Array, value: Int16Array.from([1, -2, 3]) }));
    add("s=Simple.Text", "SimpleText", "String", new Variant({ dataType: DataType.String, value: "Grüße" }));
}

module.exports = { addSimpleCommandNodes };
