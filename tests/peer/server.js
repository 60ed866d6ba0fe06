#!/usr/bin/env node
// OPC UA test peer: node-opcua with an address space made for the tests.
//
//   node --security-revert=CVE-2023-46809 server.js [--port N] [--host H] [--pki DIR]
//        [--secure] [--cert FILE --key FILE] [--application-uri URI] [--gateway] [--idle-timeout MS]
//
// --secure adds the endpoints Basic128Rsa15 and Basic256 with Sign and SignAndEncrypt beside None, accepts
// every client certificate, and knows the user "operator" with password "s3cret-Pa55" besides anonymous
// users. --cert and --key (PEM) replace the server's own certificate (tests use an expired one);
// --application-uri names the server's application URI (clients compare it with the certificate's URI).
// --reject-unknown-clients refuses client certificates that are not in the peer's trust list.
// --gateway serves the address space of the gateway's session object tests instead of the client stack's:
// namespace array 0 the OPC UA namespace, 1 the server's own, 2 "urn:pdopc:test:second",
// 3 "urn:pdopc:test:third"; variables in namespace 3: s=Int32, s=Double, s=String (read and write),
// s=Uncertain (Int32 5 with status UncertainLastUsableValue), and the nodes of simple-space.js; in namespace 2
// the nodes of the configured data exchange tests (see buildGatewayAddressSpace). Its default PKI folder is a
// separate one.
//
// --demo serves only the small plant of the demonstration and the soak test (demo-space.js) beside the
// standard nodes, with its own default PKI folder.
// --commands adds the address space of the controller-program command tests (commands-space.js).
// --methods-history adds the methods and the historizing variables of methods-history.js (their own namespace).
// --make-pki DIR only makes a PKI folder with the server's own certificate in DIR (through a temporary folder
// beside it, renamed at the end, so that a reader never sees half of it) and exits; peers started with a copy
// of it skip making their certificate, the slow part of their start-up.
// --idle-timeout MS closes a connection on which nothing arrived for MS milliseconds (node-opcua's server
// option `timeout`, 2000 at the least; its default is 3 minutes), whatever the session time-out: for tests of
// keep-alives against a server's own limit for idle connections.
// --host (127.0.0.1 by default) is the address it listens on and names in its endpoints.
// --port 0 (the default) picks a free port. When the server listens, one line "READY <port>" goes to standard
// output; everything node-opcua logs goes to standard error. SIGTERM and SIGINT stop it. A port that is taken
// ends it with exit status 1 and the line "PORT TAKEN <host>:<port>" on standard error.
// Each activated session is reported on standard error as one line
// "SESSION <policy> <mode> anonymous" or "SESSION <policy> <mode> user <name>", with the policy named by the
// last part of its URI (None, Basic128Rsa15, Basic256) and the mode by its name (None, Sign, SignAndEncrypt):
// what the client really got, for tests that compare it with what it asked for. Each session that ends is
// reported as "CLOSED <reason>": CloseSession when the client closed it, Timeout, Terminated or Forcing when
// the server did.
"use strict";

// node-opcua logs through console.log: keep standard output for the readiness line.
const writeStdout = process.stdout.write.bind(process.stdout);
console.log = (...args) => console.error(...args);
console.info = (...args) => console.error(...args);

const net = require("net");
const os = require("os");
const path = require("path");
const fs = require("fs");
const opcua = require("node-opcua");
const { typedArray } = require("./commands-space");
const { OPCUAServer, DataType, Variant, VariantArrayType, StatusCodes, StatusCode } = opcua;

function parseArgs(argv) {
    const args = {
        port: 0, host: "127.0.0.1", pki: "", makePki: "", secure: false, cert: "", key: "", rejectUnknown: false, gateway: false,
        commands: false,
        methodsHistory: false,
        demo: false,
        idleTimeout: 0,
    };
    for (let i = 2; i < argv.length; ++i) {
        const a = argv[i];
        const next = () => {
            if (i + 1 >= argv.length) throw new Error(`missing value after ${a}`);
            return argv[++i];
        };
        if (a === "--port") args.port = parseInt(next(), 10);
        else if (a === "--host") args.host = next();
        else if (a === "--pki") args.pki = next();
        else if (a === "--make-pki") args.makePki = next();
        else if (a === "--secure") args.secure = true;
        else if (a === "--gateway") args.gateway = true;
        else if (a === "--commands") args.commands = true;
        else if (a === "--demo") args.demo = true;
        else if (a === "--methods-history") args.methodsHistory = true;
        else if (a === "--idle-timeout") args.idleTimeout = parseInt(next(), 10);
        else if (a === "--reject-unknown-clients") args.rejectUnknown = true;
        else if (a === "--cert") args.cert = next();
        else if (a === "--application-uri") args.applicationUri = next();
        else if (a === "--key") args.key = next();
        else throw new Error(`unknown argument ${a}`);
    }
    return args;
}

function freePort(host) {
    return new Promise((resolve, reject) => {
        const srv = net.createServer();
        srv.once("error", reject);
        srv.listen(0, host, () => {
            const port = srv.address().port;
            srv.close(() => resolve(port));
        });
    });
}

// Scalar, array and matrix values of every built-in type the tests read.
function builtInValues(ns) {
    const guid = "72962B91-FA75-4AE6-8D28-B404DC7DAF63";
    return [
        ["Boolean", DataType.Boolean, true, [true, false, true]],
        ["SByte", DataType.SByte, -5, [-128, 0, 127]],
        ["Byte", DataType.Byte, 200, [0, 1, 255]],
        ["Int16", DataType.Int16, -1234, [-32768, 0, 32767]],
        ["UInt16", DataType.UInt16, 54321, [0, 1, 65535]],
        ["Int32", DataType.Int32, -123456789, [-2147483648, 0, 2147483647]],
        ["UInt32", DataType.UInt32, 3000000000, [0, 1, 4294967295]],
        ["Int64", DataType.Int64, [0x12345678, 0x9abcdef0], [[0xffffffff, 0xfffffffe], [0, 0], [0x7fffffff, 0xffffffff]]],
        ["UInt64", DataType.UInt64, [0xfedcba98, 0x76543210], [[0, 1], [0, 0], [0xffffffff, 0xffffffff]]],
        ["Float", DataType.Float, 3.5, [-1.5, 0, 2.25]],
        ["Double", DataType.Double, 2.718281828, [-1e300, 0, 6.02e23]],
        ["String", DataType.String, "Grüße", ["a", "", "xyz"]],
        ["DateTime", DataType.DateTime, new Date(Date.UTC(2024, 0, 2, 3, 4, 5, 678)),
            [new Date(Date.UTC(1970, 0, 1)), new Date(Date.UTC(2038, 0, 19, 3, 14, 8))]],
        ["Guid", DataType.Guid, guid, [guid, "00000000-0000-0000-0000-000000000001"]],
        ["ByteString", DataType.ByteString, Buffer.from([1, 2, 3, 255]), [Buffer.from([1]), Buffer.alloc(0)]],
        ["XmlElement", DataType.XmlElement, "<a>b</a>", ["<x/>", "<y/>"]],
        ["NodeId", DataType.NodeId, opcua.resolveNodeId(`ns=${ns};s=Target`),
            [opcua.resolveNodeId("i=85"), opcua.resolveNodeId(`ns=${ns};g=${guid}`)]],
        ["ExpandedNodeId", DataType.ExpandedNodeId, opcua.coerceExpandedNodeId(`ns=${ns};i=77`),
            [opcua.coerceExpandedNodeId("i=84")]],
        ["StatusCode", DataType.StatusCode, StatusCodes.BadTimeout, [StatusCodes.Good, StatusCodes.UncertainInitialValue]],
        ["QualifiedName", DataType.QualifiedName, new opcua.QualifiedName({ namespaceIndex: ns, name: "QN" }),
            [new opcua.QualifiedName({ name: "a" })]],
        ["LocalizedText", DataType.LocalizedText, new opcua.LocalizedText({ locale: "en", text: "hello" }),
            [new opcua.LocalizedText({ text: "only text" })]],
        ["ExtensionObject", DataType.ExtensionObject, new opcua.Range({ low: 1.5, high: 9.5 }),
            [new opcua.Range({ low: 0, high: 1 })]],
        ["DataValue", DataType.DataValue,
            new opcua.DataValue({ value: { dataType: DataType.Int32, value: 7 }, statusCode: StatusCodes.UncertainInitialValue }),
            [new opcua.DataValue({ value: { dataType: DataType.String, value: "in array" } })]],
        ["Variant", DataType.Variant, null,
            [new Variant({ dataType: DataType.Int32, value: 1 }), new Variant({ dataType: DataType.String, value: "two" })]],
        ["DiagnosticInfo", DataType.DiagnosticInfo,
            new opcua.DiagnosticInfo({ symbolicId: 3, additionalInfo: "extra", innerStatusCode: StatusCodes.BadTimeout }),
            [new opcua.DiagnosticInfo({ locale: 1 })]],
    ];
}

function addVariable(namespace, parent, nodeId, name, dataType, variant, extra) {
    try {
        return namespace.addVariable({
            componentOf: parent,
            nodeId,
            browseName: name,
            dataType,
            accessLevel: "CurrentRead | CurrentWrite",
            userAccessLevel: "CurrentRead | CurrentWrite",
            value: variant,
            ...(extra || {}),
        });
    } catch (err) {
        console.error(`cannot add ${nodeId}: ${err.message}`);
        return null;
    }
}

function buildAddressSpace(server) {
    const addressSpace = server.engine.addressSpace;
    const namespace = addressSpace.getOwnNamespace();
    const ns = namespace.index;
    const objects = addressSpace.rootFolder.objects;
    const folder = (name) => namespace.addFolder(objects, { nodeId: `ns=${ns};s=${name}`, browseName: name });

    const scalars = folder("Scalar");
    const arrays = folder("Array");
    for (const [name, dataType, scalar, array] of builtInValues(ns)) {
        // Built-in type ids are also the ids of their DataType nodes (22 Structure, 24 BaseDataType).
        const typeName = opcua.resolveNodeId(`i=${dataType}`);
        if (scalar !== null) {
            addVariable(namespace, scalars, `ns=${ns};s=Scalar.${name}`, name, typeName,
                new Variant({ dataType, arrayType: VariantArrayType.Scalar, value: scalar }), { valueRank: -1 });
        }
        addVariable(namespace, arrays, `ns=${ns};s=Array.${name}`, name, typeName,
            new Variant({ dataType, arrayType: VariantArrayType.Array, value: typedArray(dataType, array) }),
            { valueRank: 1, arrayDimensions: [array.length] });
    }

    const matrices = folder("Matrix");
    addVariable(namespace, matrices, `ns=${ns};s=Matrix.Double`, "Double", "Double",
        new Variant({ dataType: DataType.Double, arrayType: VariantArrayType.Matrix, dimensions: [2, 3],
            value: new Float64Array([1, 2, 3, 4, 5, 6]) }), { valueRank: 2, arrayDimensions: [2, 3] });
    addVariable(namespace, matrices, `ns=${ns};s=Matrix.Int32`, "Int32", "Int32",
        new Variant({ dataType: DataType.Int32, arrayType: VariantArrayType.Matrix, dimensions: [2, 2, 2],
            value: new Int32Array([1, 2, 3, 4, 5, 6, 7, 8]) }), { valueRank: 3, arrayDimensions: [2, 2, 2] });
    addVariable(namespace, matrices, `ns=${ns};s=Matrix.String`, "String", "String",
        new Variant({ dataType: DataType.String, arrayType: VariantArrayType.Matrix, dimensions: [2, 2],
            value: ["a", "b", "c", "d"] }), { valueRank: 2, arrayDimensions: [2, 2] });

    // The four identifier kinds.
    const ids = folder("Ids");
    addVariable(namespace, ids, `ns=${ns};i=1001`, "Numeric", "Int32", new Variant({ dataType: DataType.Int32, value: 1001 }));
    addVariable(namespace, ids, `ns=${ns};s=Ids.String`, "String", "String", new Variant({ dataType: DataType.String, value: "string id" }));
    addVariable(namespace, ids, `ns=${ns};g=5B3C7A4E-1D2F-4A6B-9C8D-0E1F2A3B4C5D`, "Guid", "String",
        new Variant({ dataType: DataType.String, value: "guid id" }));
    addVariable(namespace, ids, `ns=${ns};b=AQID/w==`, "Opaque", "String", new Variant({ dataType: DataType.String, value: "opaque id" }));

    // Large values: responses and requests of several chunks.
    const big = folder("Big");
    const bigValues = new Float64Array(50000);
    for (let i = 0; i < bigValues.length; ++i) bigValues[i] = i * 0.5;
    addVariable(namespace, big, `ns=${ns};s=Big.Double`, "Double", "Double",
        new Variant({ dataType: DataType.Double, arrayType: VariantArrayType.Array, value: bigValues }), { valueRank: 1 });

    // Many small values for the benchmark: ns=<ns>;i=20000 .. 20999 hold 0 .. 999.
    const bench = folder("Bench");
    for (let k = 0; k < 1000; ++k) {
        addVariable(namespace, bench, `ns=${ns};i=${20000 + k}`, `V${k}`, "Int32", new Variant({ dataType: DataType.Int32, value: k }));
    }

    // Methods.
    const methods = namespace.addObject({ organizedBy: objects, nodeId: `ns=${ns};s=Methods`, browseName: "Methods" });
    const add = namespace.addMethod(methods, {
        nodeId: `ns=${ns};s=Methods.Add`,
        browseName: "Add",
        inputArguments: [
            { name: "a", dataType: DataType.Int32, valueRank: -1 },
            { name: "b", dataType: DataType.Double, valueRank: -1 },
        ],
        outputArguments: [
            { name: "sum", dataType: DataType.Double, valueRank: -1 },
            { name: "text", dataType: DataType.String, valueRank: -1 },
        ],
    });
    add.bindMethod((inputs, context, callback) => {
        const sum = inputs[0].value + inputs[1].value;
        callback(null, {
            statusCode: StatusCodes.Good,
            outputArguments: [
                { dataType: DataType.Double, value: sum },
                { dataType: DataType.String, value: `sum=${sum}` },
            ],
        });
    });
    const stats = namespace.addMethod(methods, {
        nodeId: `ns=${ns};s=Methods.Scale`,
        browseName: "Scale",
        inputArguments: [
            { name: "values", dataType: DataType.Int32, valueRank: 1 },
            { name: "factor", dataType: DataType.Int32, valueRank: -1 },
        ],
        outputArguments: [{ name: "scaled", dataType: DataType.Int32, valueRank: 1 }],
    });
    stats.bindMethod((inputs, context, callback) => {
        const factor = inputs[1].value;
        const out = Int32Array.from(inputs[0].value, (v) => v * factor);
        callback(null, {
            statusCode: StatusCodes.Good,
            outputArguments: [{ dataType: DataType.Int32, arrayType: VariantArrayType.Array, value: out }],
        });
    });

    // A historizing variable whose history HistoryUpdate changes.
    const history = folder("History");
    const historized = addVariable(namespace, history, `ns=${ns};s=History.Double`, "Double", "Double",
        new Variant({ dataType: DataType.Double, value: 0 }), { valueRank: -1 });
    historized.historizing = true;
    return { historizedIds: new Set([historized.nodeId.toString()]) };
}

function buildGatewayAddressSpace(server) {
    const addressSpace = server.engine.addressSpace;
    const second = addressSpace.registerNamespace("urn:pdopc:test:second");
    const third = addressSpace.registerNamespace("urn:pdopc:test:third");
    const ns = third.index;
    const objects = addressSpace.rootFolder.objects;
    const folder = third.addFolder(objects, { nodeId: `ns=${ns};s=Gateway`, browseName: "Gateway" });
    const add = (name, dataType, value) =>
        addVariable(third, folder, `ns=${ns};s=${name}`, name, dataType, new Variant({ dataType, value }));
    add("Int32", DataType.Int32, 42);
    add("Double", DataType.Double, 2.5);
    add("String", DataType.String, "text");
    const uncertain = add("Uncertain", DataType.Int32, 5);
    uncertain.setValueFromSource(new Variant({ dataType: DataType.Int32, value: 5 }), StatusCodes.UncertainLastUsableValue);
    require("./simple-space").addSimpleCommandNodes(third, folder);

    // For the configured data exchange, in namespace 2: s=X.<type> (read and write) of the types that
    // controller values become, s=X.Bad (Int32 with status BadWaitingForInitialData), and i=30000 .. 30999
    // (Int32 0 .. 999) for the benchmark.
    const ns2 = second.index;
    const exchange = second.addFolder(objects, { nodeId: `ns=${ns2};s=X`, browseName: "X" });
    const exchangeTypes = [["Boolean", DataType.Boolean, false], ["SByte", DataType.SByte, 0], ["Byte", DataType.Byte, 0],
        ["Int16", DataType.Int16, 0], ["UInt16", DataType.UInt16, 0], ["Int32", DataType.Int32, 0],
        ["UInt32", DataType.UInt32, 0], ["Float", DataType.Float, 0], ["Double", DataType.Double, 0],
        ["String", DataType.String, ""]];
    for (const [name, dataType, value] of exchangeTypes) {
        addVariable(second, exchange, `ns=${ns2};s=X.${name}`, name, dataType, new Variant({ dataType, value }));
    }
    const bad = addVariable(second, exchange, `ns=${ns2};s=X.Bad`, "Bad", DataType.Int32,
        new Variant({ dataType: DataType.Int32, value: 0 }));
    bad.setValueFromSource(new Variant({ dataType: DataType.Int32, value: 0 }), StatusCodes.BadWaitingForInitialData);
    for (let k = 0; k < 1000; ++k) {
        addVariable(second, exchange, `ns=${ns2};i=${30000 + k}`, `B${k}`, DataType.Int32,
            new Variant({ dataType: DataType.Int32, value: k }));
    }
}

function sessionReport(session) {
    const channel = session.channel || {};
    const policy = String(channel.securityPolicy || "").split("#").pop() || "?";
    const mode = opcua.MessageSecurityMode[channel.securityMode] || String(channel.securityMode);
    const token = session.userIdentityToken;
    const user = token && token.userName ? `user ${token.userName}` : "anonymous";
    return `SESSION ${policy} ${mode} ${user}`;
}

const PerformUpdateType = { Insert: 1, Replace: 2, Update: 3, Remove: 4 };

// Values by node and source timestamp; enough to answer HistoryUpdate with the standard per-value results.
class History {
    constructor(nodeIds) {
        this.store = new Map();
        for (const id of nodeIds) this.store.set(id, new Map());
    }
    update(details) {
        const entries = this.store.get(details.nodeId.toString());
        if (!entries) return { statusCode: StatusCodes.BadNodeIdUnknown, operationResults: [] };
        const results = [];
        for (const dv of details.updateValues || []) {
            const key = dv.sourceTimestamp ? dv.sourceTimestamp.getTime() : 0;
            const exists = entries.has(key);
            switch (details.performInsertReplace) {
                case PerformUpdateType.Insert:
                    if (exists) results.push(StatusCodes.BadEntryExists);
                    else { entries.set(key, dv); results.push(StatusCodes.GoodEntryInserted); }
                    break;
                case PerformUpdateType.Replace:
                    if (!exists) results.push(StatusCodes.BadNoEntryExists);
                    else { entries.set(key, dv); results.push(StatusCodes.GoodEntryReplaced); }
                    break;
                case PerformUpdateType.Update:
                    entries.set(key, dv);
                    results.push(exists ? StatusCodes.GoodEntryReplaced : StatusCodes.GoodEntryInserted);
                    break;
                case PerformUpdateType.Remove:
                    if (!exists) results.push(StatusCodes.BadNoEntryExists);
                    else { entries.delete(key); results.push(StatusCodes.Good); }
                    break;
                default:
                    results.push(StatusCodes.BadHistoryOperationInvalid);
            }
        }
        return { statusCode: StatusCodes.Good, operationResults: results };
    }
}

function installHistoryUpdate(server, history) {
    const { HistoryUpdateResponse, HistoryUpdateResult } = opcua;
    // node-opcua dispatches each request to a method named after its type.
    server._on_HistoryUpdateRequest = function (message, channel) {
        const request = message.request;
        this._apply_on_SessionObject(HistoryUpdateResponse, message, channel, (session, sendResponse, sendError) => {
            const details = request.historyUpdateDetails || [];
            if (details.length === 0) return sendError(StatusCodes.BadNothingToDo);
            const results = details.map((d) => {
                if (!d || !d.schema || d.schema.name !== "UpdateDataDetails") {
                    return new HistoryUpdateResult({ statusCode: StatusCodes.BadHistoryOperationUnsupported });
                }
                // Clients may name the node by the alias that RegisterNodes gave them.
                return new HistoryUpdateResult(history.update({ ...d, nodeId: session.resolveRegisteredNode(d.nodeId) }));
            });
            sendResponse(new HistoryUpdateResponse({ results }));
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

async function main() {
    const args = parseArgs(process.argv);
    let madeFolder = "";
    if (args.makePki) {
        if (fs.existsSync(args.makePki)) {
            writeStdout(`PKI READY ${args.makePki}\n`);
            return;
        }
        madeFolder = `${args.makePki}.making-${process.pid}`;
        args.pki = madeFolder;
    }
    const port = args.port || (await freePort(args.host));
    // The gateway peer keeps its own default folder so that it never races a stack peer over the certificate.
    const pkiName = args.gateway ? "pdopc-gateway-peer-pki" : args.demo ? "pdopc-demo-peer-pki" : "pdopc-peer-pki";
    const pki = args.pki || path.join(os.tmpdir(), `${pkiName}-${process.getuid ? process.getuid() : 0}`);
    const certificateManager = new opcua.OPCUACertificateManager({ rootFolder: pki, automaticallyAcceptUnknownCertificate: !args.rejectUnknown });
    const { SecurityPolicy, MessageSecurityMode } = opcua;
    const security = args.secure
        ? {
            securityPolicies: [SecurityPolicy.None, SecurityPolicy.Basic128Rsa15, SecurityPolicy.Basic256],
            securityModes: [MessageSecurityMode.None, MessageSecurityMode.Sign, MessageSecurityMode.SignAndEncrypt],
            allowAnonymous: true,
            userManager: { isValidUser: (user, password) => user === "operator" && password === "s3cret-Pa55" },
        }
        : { securityPolicies: [SecurityPolicy.None], securityModes: [MessageSecurityMode.None] };
    if (args.cert) {
        security.certificateFile = args.cert;
        security.privateKeyFile = args.key;
    }
    if (args.applicationUri) security.serverInfo = { applicationUri: args.applicationUri };
    const server = new OPCUAServer({
        ...security,
        port,
        host: args.host,
        hostname: args.host,
        alternateHostname: ["127.0.0.1", "localhost"],
        serverCertificateManager: certificateManager,
        serverCapabilities: {
            maxSessions: 200,
            maxConnectionsPerEndpoint: 200,
        },
        maxConnectionsPerEndpoint: 200,
        ...(args.idleTimeout > 0 ? { timeout: args.idleTimeout } : {}),
    });
    await server.initialize();
    if (args.makePki) {
        try {
            fs.renameSync(madeFolder, args.makePki);
        } catch (err) {
            // Another maker was quicker: its folder is as good as ours.
            if (!fs.existsSync(args.makePki)) throw err;
            fs.rmSync(madeFolder, { recursive: true, force: true });
        }
        writeStdout(`PKI READY ${args.makePki}\n`);
        process.exit(0);
    }
    if (args.commands) require("./commands-space").build(server);
    if (args.demo) {
        require("./demo-space").install(server, opcua, (ids) => installHistoryUpdate(server, new History(ids)));
    } else if (args.gateway) {
        buildGatewayAddressSpace(server);
    } else {
        const { historizedIds } = buildAddressSpace(server);
        installHistoryUpdate(server, new History(historizedIds));
    }
    if (args.methodsHistory) require("./methods-history").install(server, opcua, History);
    server.on("session_activated", (session) => console.error(sessionReport(session)));
    server.on("create_session", (session) =>
        session.on("session_closed", (_session, _deleteSubscriptions, reason) => console.error(`CLOSED ${reason}`)));
    await server.start();

    let stopping = false;
    const stop = async () => {
        if (stopping) return;
        stopping = true;
        try { await server.shutdown(0); } finally { process.exit(0); }
    };
    process.on("SIGTERM", stop);
    process.on("SIGINT", stop);
    writeStdout(`READY ${port}\n`);
}

main().catch((err) => {
    if (err && err.code === "EADDRINUSE") console.error(`PORT TAKEN ${err.address}:${err.port}`);
    else console.error(err);
    process.exit(1);
});
