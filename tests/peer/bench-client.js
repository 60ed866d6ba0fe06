#!/usr/bin/env node
// node-opcua's own client for the read benchmark. Connects to the URL given as argument, then answers lines
// "read <count> <iterations>" on standard input with "RESULT <wall ns> <cpu us>" on standard output: the wall
// time and the process's own CPU time (user + system) of <iterations> Reads of <count> values
// (ns=1;i=20000 ..). "quit" ends it.
"use strict";

const writeStdout = process.stdout.write.bind(process.stdout);
console.log = (...args) => console.error(...args);

const readline = require("readline");
const { OPCUAClient, AttributeIds, MessageSecurityMode, SecurityPolicy } = require("node-opcua");

async function main() {
    const url = process.argv[2];
    const client = OPCUAClient.create({
        endpointMustExist: false,
        securityMode: MessageSecurityMode.None,
        securityPolicy: SecurityPolicy.None,
        connectionStrategy: { maxRetry: 0 },
    });
    await client.connect(url);
    const session = await client.createSession();
    writeStdout("READY\n");
    const lines = readline.createInterface({ input: process.stdin });
    for await (const line of lines) {
        const [cmd, countText, itersText] = line.trim().split(/\s+/);
        if (cmd === "quit") break;
        if (cmd !== "read") continue;
        const count = parseInt(countText, 10);
        const iterations = parseInt(itersText, 10);
        const nodes = [];
        for (let k = 0; k < count; ++k) nodes.push({ nodeId: `ns=1;i=${20000 + k}`, attributeId: AttributeIds.Value });
        await session.read(nodes, 0);  // warm-up
        const cpu0 = process.cpuUsage();
        const t0 = process.hrtime.bigint();
        for (let i = 0; i < iterations; ++i) {
            const values = await session.read(nodes, 0);
            if (values.length !== count || values[count - 1].value.value !== count - 1) throw new Error("bad read");
        }
        const wall = process.hrtime.bigint() - t0;
        const cpu = process.cpuUsage(cpu0);
        writeStdout(`RESULT ${wall} ${cpu.user + cpu.system}\n`);
    }
    await session.close();
    await client.disconnect();
    process.exit(0);
}

main().catch((err) => {
    console.error(err);
    process.exit(1);
});
