#!/usr/bin/env node
// OPC UA peer for the gateway's session object tests: node-opcua (installed under tests/peer) with the
// namespaces and variables those tests address, and endpoints with security None, Basic128Rsa15 and Basic256.
//
//   node --security-revert=CVE-2023-46809 gateway-server.js [--port N] [--pki DIR]
//
// Namespace array: 0 the OPC UA namespace, 1 the server's own, 2 "urn:pdopc:test:second",
// 3 "urn:pdopc:test:third". Variables in namespace 3: s=Int32, s=Double, s=String (read and write),
// s=Uncertain (Int32 5 with status UncertainLastUsableValue).
// Prints "READY <port>" on standard output when it listens; node-opcua's log goes to standard error.
// With --pki, client certificates are accepted automatically and the server keeps its own certificate there.
"use strict";

const writeStdout = process.stdout.write.bind(process.stdout);
console.log = (...args) => console.error(...args);
console.info = (...args) => console.error(...args);

const net = require("net");
const os = require("os");
const path = require("path");
const opcua = require(path.join(__dirname, "../../peer/node_modules/node-opcua"));
const { OPCUAServer, DataType, Variant, StatusCodes } = opcua;

function parseArgs(argv) {
    const args = { port: 0, pki: "" };
    for (let i = 2; i < argv.length; ++i) {
        if (argv[i] === "--port") args.port = parseInt(argv[++i], 10);
        else if (argv[i] === "--pki") args.pki = argv[++i];
        else throw new Error(`unknown argument ${argv[i]}`);
    }
    return args;
}

function freePort() {
    return new Promise((resolve, reject) => {
        const srv = net.createServer();
        srv.once("error", reject);
        srv.listen(0, "127.0.0.1", () => {
            const port = srv.address().port;
            srv.close(() => resolve(port));
        });
    });
}

function buildAddressSpace(server) {
    const addressSpace = server.engine.addressSpace;
    addressSpace.registerNamespace("urn:pdopc:test:second");
    const third = addressSpace.registerNamespace("urn:pdopc:test:third");
    const ns = third.index;
    const objects = addressSpace.rootFolder.objects;
    const folder = third.addFolder(objects, { nodeId: `ns=${ns};s=Gateway`, browseName: "Gateway" });
    const add = (name, dataType, value) => third.addVariable({
        componentOf: folder,
        nodeId: `ns=${ns};s=${name}`,
        browseName: name,
        dataType,
        accessLevel: "CurrentRead | CurrentWrite",
        userAccessLevel: "CurrentRead | CurrentWrite",
        value: new Variant({ dataType, value }),
    });
    add("Int32", DataType.Int32, 42);
    add("Double", DataType.Double, 2.5);
    add("String", DataType.String, "text");
    const uncertain = add("Uncertain", DataType.Int32, 5);
    uncertain.setValueFromSource(new Variant({ dataType: DataType.Int32, value: 5 }), StatusCodes.UncertainLastUsableValue);
}

async function main() {
    const args = parseArgs(process.argv);
    const port = args.port || (await freePort());
    const pki = args.pki || path.join(os.tmpdir(), `pdopc-gateway-peer-pki-${process.getuid ? process.getuid() : 0}`);
    const certificateManager = new opcua.OPCUACertificateManager({ rootFolder: pki, automaticallyAcceptUnknownCertificate: true });
    const { SecurityPolicy, MessageSecurityMode } = opcua;
    const server = new OPCUAServer({
        port,
        hostname: "127.0.0.1",
        alternateHostname: ["127.0.0.1", "localhost"],
        serverCertificateManager: certificateManager,
        serverCapabilities: { maxSessions: 200, maxConnectionsPerEndpoint: 200 },
        maxConnectionsPerEndpoint: 200,
        securityPolicies: [SecurityPolicy.None, SecurityPolicy.Basic128Rsa15, SecurityPolicy.Basic256],
        securityModes: [MessageSecurityMode.None, MessageSecurityMode.Sign, MessageSecurityMode.SignAndEncrypt],
    });
    await server.initialize();
    buildAddressSpace(server);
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
    console.error(err);
    process.exit(1);
});
