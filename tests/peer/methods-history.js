// Methods and a history of its own for the tests of method calls and history updates through the gateway.
// Loaded by server.js with --methods-history; everything lives in the namespace "urn:pdopc:test:methods"
// under the object s=MH, with string identifiers:
//
// Methods (object s=MH):
//   MH.NoArgs         no inputs, no outputs
//   MH.Half           Int32 in -> Double out (the input divided by 2)
//   MH.Text           no inputs -> String out "hello world"
//   MH.Two            Int32 in -> Int32 out (twice the input), String out ("n=<input>")
//   MH.Int32Array     no inputs -> Int32[5] out {1, 2, 3, 4, 5}
//   MH.Matrix         no inputs -> Double 2x3 matrix out {1 .. 6}
//   MH.Echo           one input of any type and shape -> the same value out
//   MH.Fails          no inputs, fails with BadInvalidArgument
//   MH.Uncertain      no inputs -> Int32 out 7, with the status UncertainLastUsableValue
//   MH.FailWith       UInt32 in: fails with that status code
// Variables:
//   MH.Calls          UInt32: methods of this object called so far (read only)
//   MH.Updates        UInt32: HistoryUpdate requests for the history nodes below that reached the peer
//   MH.HistoryMode    UInt32, writable: how HistoryUpdate answers (HistoryMode below)
//   MH.LastUpdate     String: the last update's details, as text (see describeUpdate)
//   MH.HistDouble     Double, historizing
//   MH.HistDateTime   DateTime, historizing
//
// The history is server.js's (values by source timestamp per node; insert, replace, update and remove give the
// standard per-value results). Requests that name no node of this namespace go to the handler that was there before.
"use strict";

const NAMESPACE_URI = "urn:pdopc:test:methods";

const HistoryMode = {
    Normal: 0,
    BadServiceResult: 1,      // the whole request fails with BadHistoryOperationUnsupported
    BadResultNoValues: 2,     // one HistoryUpdateResult with status BadHistoryOperationInvalid, no per-value results
    TwoResults: 3,            // one result more than details were sent
    NoResults: 4,             // an empty result list
    BadResultWithValues: 5,   // values applied, per-value results, the HistoryUpdateResult's own status Bad
};

// OPC UA DateTime ticks (100 ns since 1601) of a Date and its extra picoseconds, as a decimal text.
function ticksText(date, picoseconds) {
    if (!date) return "none";
    const epochTicks = 116444736000000000n;
    return (epochTicks + BigInt(date.getTime()) * 10000n + BigInt(Math.floor((picoseconds || 0) / 100000))).toString();
}

function valueText(variant) {
    if (!variant || variant.value === null || variant.value === undefined) return "null";
    if (variant.value instanceof Date) return `date:${variant.value.getTime() / 1000}`;
    return String(variant.value);
}

// "type=<n> count=<n>" then one "; <value> status=0x<hex> server=<ticks> source=<ticks>" per value.
function describeUpdate(details) {
    const values = details.updateValues || [];
    let text = `type=${details.performInsertReplace} count=${values.length}`;
    for (const dv of values) {
        text += `; ${valueText(dv.value)} status=0x${(dv.statusCode ? dv.statusCode.value : 0).toString(16)}` +
            ` server=${ticksText(dv.serverTimestamp, dv.serverPicoseconds)}` +
            ` source=${ticksText(dv.sourceTimestamp, dv.sourcePicoseconds)}`;
    }
    return text;
}

// History: the store of server.js (values by node and source timestamp, standard per-value results).
function install(server, opcua, History) {
    const { DataType, Variant, VariantArrayType, StatusCodes, StatusCode } = opcua;
    const addressSpace = server.engine.addressSpace;
    const namespace = addressSpace.registerNamespace(NAMESPACE_URI);
    const ns = namespace.index;
    const id = (name) => `ns=${ns};s=${name}`;
    const objects = addressSpace.rootFolder.objects;
    const mh = namespace.addObject({ organizedBy: objects, nodeId: id("MH"), browseName: "MH" });

    const state = { calls: 0, updates: 0, mode: HistoryMode.Normal, lastUpdate: "" };
    const readOnly = (name, dataType, get) =>
        namespace.addVariable({
            componentOf: mh, nodeId: id(name), browseName: name, dataType,
            value: { get: () => new Variant({ dataType, value: get() }) },
        });
    readOnly("MH.Calls", DataType.UInt32, () => state.calls);
    readOnly("MH.Updates", DataType.UInt32, () => state.updates);
    readOnly("MH.LastUpdate", DataType.String, () => state.lastUpdate);
    namespace.addVariable({
        componentOf: mh, nodeId: id("MH.HistoryMode"), browseName: "MH.HistoryMode", dataType: DataType.UInt32,
        accessLevel: "CurrentRead | CurrentWrite", userAccessLevel: "CurrentRead | CurrentWrite",
        value: {
            get: () => new Variant({ dataType: DataType.UInt32, value: state.mode }),
            set: (variant) => { state.mode = variant.value; return StatusCodes.Good; },
        },
    });

    const method = (name, inputArguments, outputArguments, run) => {
        const m = namespace.addMethod(mh, { nodeId: id(name), browseName: name, inputArguments, outputArguments });
        m.bindMethod((inputs, context, callback) => {
            ++state.calls;
            callback(null, run(inputs));
        });
    };
    const good = (outputArguments) => ({ statusCode: StatusCodes.Good, outputArguments });
    const arg = (name, dataType, valueRank, arrayDimensions) => ({ name, dataType, valueRank, arrayDimensions });

    method("MH.NoArgs", [], [], () => good([]));
    method("MH.Half", [arg("n", DataType.Int32, -1)], [arg("half", DataType.Double, -1)],
        (inputs) => good([{ dataType: DataType.Double, value: inputs[0].value / 2 }]));
    method("MH.Text", [], [arg("text", DataType.String, -1)],
        () => good([{ dataType: DataType.String, value: "hello world" }]));
    method("MH.Two", [arg("n", DataType.Int32, -1)],
        [arg("twice", DataType.Int32, -1), arg("text", DataType.String, -1)],
        (inputs) => good([
            { dataType: DataType.Int32, value: inputs[0].value * 2 },
            { dataType: DataType.String, value: `n=${inputs[0].value}` },
        ]));
    method("MH.Int32Array", [], [arg("values", DataType.Int32, 1, [5])],
        () => good([{ dataType: DataType.Int32, arrayType: VariantArrayType.Array, value: Int32Array.from([1, 2, 3, 4, 5]) }]));
    method("MH.Matrix", [], [arg("matrix", DataType.Double, 2, [2, 3])],
        () => good([{
            dataType: DataType.Double, arrayType: VariantArrayType.Matrix, dimensions: [2, 3],
            value: Float64Array.from([1, 2, 3, 4, 5, 6]),
        }]));
    method("MH.Echo", [arg("value", "BaseDataType", -2)], [arg("value", "BaseDataType", -2)],
        (inputs) => good([inputs[0]]));
    method("MH.Fails", [], [], () => ({ statusCode: StatusCodes.BadInvalidArgument }));
    method("MH.Uncertain", [], [arg("value", DataType.Int32, -1)], () => ({
        statusCode: StatusCodes.UncertainLastUsableValue,
        outputArguments: [{ dataType: DataType.Int32, value: 7 }],
    }));
    method("MH.FailWith", [arg("status", DataType.UInt32, -1)], [],
        (inputs) => ({ statusCode: StatusCode.makeStatusCode(inputs[0].value >>> 0) }));

    // The historizing variables and their history, by source timestamp.
    const historizedIds = [];
    const historized = (name, dataType, value) => {
        const node = namespace.addVariable({
            componentOf: mh, nodeId: id(name), browseName: name, dataType,
            accessLevel: "CurrentRead | CurrentWrite | HistoryRead | HistoryWrite",
            userAccessLevel: "CurrentRead | CurrentWrite | HistoryRead | HistoryWrite",
            valueRank: -1,
            value: new Variant({ dataType, value }),
        });
        node.historizing = true;
        historizedIds.push(node.nodeId.toString());
    };
    historized("MH.HistDouble", DataType.Double, 0);
    historized("MH.HistDateTime", DataType.DateTime, new Date(0));
    const history = new History(historizedIds);

    const { HistoryUpdateResponse, HistoryUpdateResult } = opcua;
    const previous = server._on_HistoryUpdateRequest;
    server._on_HistoryUpdateRequest = function (message, channel) {
        // Clients may name the nodes by the aliases that RegisterNodes gave them.
        const session = this.getSession(message.request.requestHeader.authenticationToken);
        const nodeKey = (d) => (session ? session.resolveRegisteredNode(d.nodeId) : d.nodeId).toString();
        const ours = (d) => d && d.nodeId && history.store.has(nodeKey(d));
        const details = message.request.historyUpdateDetails || [];
        if (!details.some(ours)) return previous.call(this, message, channel);
        this._apply_on_SessionObject(HistoryUpdateResponse, message, channel, (session, sendResponse, sendError) => {
            ++state.updates;
            state.lastUpdate = details.map(describeUpdate).join(" | ");
            const normal = () => details.map((d) => new HistoryUpdateResult(ours(d)
                ? history.update({ ...d, nodeId: nodeKey(d) })
                : { statusCode: StatusCodes.BadNodeIdUnknown }));
            switch (state.mode) {
                case HistoryMode.BadServiceResult:
                    return sendError(StatusCodes.BadHistoryOperationUnsupported);
                case HistoryMode.BadResultNoValues:
                    return sendResponse(new HistoryUpdateResponse({
                        results: details.map(() => new HistoryUpdateResult({ statusCode: StatusCodes.BadHistoryOperationInvalid })),
                    }));
                case HistoryMode.TwoResults:
                    return sendResponse(new HistoryUpdateResponse({ results: [...normal(), new HistoryUpdateResult({})] }));
                case HistoryMode.NoResults:
                    return sendResponse(new HistoryUpdateResponse({ results: [] }));
                case HistoryMode.BadResultWithValues:
                    return sendResponse(new HistoryUpdateResponse({
                        results: normal().map((r) => new HistoryUpdateResult({
                            statusCode: StatusCodes.BadHistoryOperationInvalid, operationResults: r.operationResults,
                        })),
                    }));
                default:
                    return sendResponse(new HistoryUpdateResponse({ results: normal() }));
            }
        });
    };
    const caps = server.engine.historyServerCapabilities;
    if (caps) {
        caps.insertDataCapability = true;
        caps.replaceDataCapability = true;
        caps.updateDataCapability = true;
        caps.deleteRawCapability = true;
    }
}

module.exports = { install, NAMESPACE_URI, HistoryMode };
