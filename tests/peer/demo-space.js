// A small plant for the demonstration (scripts/run.sh) and the soak test. Loaded by server.js with --demo;
// everything lives in the namespace "urn:pdopc:demo:plant" with string identifiers:
//
//   Tank.Level        Double, read only: 50 +- 20 litres, a slow wave the plant moves every second
//   Tank.Temperature  Float, read only: about 20 degrees, a slower wave
//   Tank.Profile      Double[5], read and write: zone temperatures
//   Tank.LevelLog     Double, read and write, historizing: HistoryUpdate stores its values by source timestamp
//   Tank.Valves       Byte array, read and write: the openings of the tank's valves in percent (a Byte array is
//                     what the gateway's simple write sends)
//   Tank.Fill         method of the object Tank: Double litres in -> Double level out (the level it adds to)
//   Pump.Run          Boolean, read and write: whether the pump runs (set by a controller)
//   Pump.Speed        Float, read and write: the speed set point in rpm (set by a controller)
//   Pump.ActualSpeed  Float, read only: follows the set point by a quarter of the difference each second while
//                     the pump runs, else runs down to 0
//   Line.Count        UInt32, read only: counts up every second while the pump runs
//   Line.Recipe       String, read and write: the recipe's name (set by a controller)
"use strict";

const NAMESPACE_URI = "urn:pdopc:demo:plant";

function install(server, opcua, installHistory) {
    const { DataType, Variant, VariantArrayType, StatusCodes } = opcua;
    const addressSpace = server.engine.addressSpace;
    const namespace = addressSpace.registerNamespace(NAMESPACE_URI);
    const ns = namespace.index;
    const id = (name) => `ns=${ns};s=${name}`;
    const objects = addressSpace.rootFolder.objects;
    const object = (name) => namespace.addObject({ organizedBy: objects, nodeId: id(name), browseName: name });
    const tank = object("Tank");
    const pump = object("Pump");
    const line = object("Line");

    const variable = (parent, name, dataType, value, writable, extra) =>
        namespace.addVariable({
            componentOf: parent,
            nodeId: id(name),
            browseName: name,
            dataType,
            accessLevel: writable ? "CurrentRead | CurrentWrite" : "CurrentRead",
            userAccessLevel: writable ? "CurrentRead | CurrentWrite" : "CurrentRead",
            value: new Variant({ dataType, value, arrayType: Array.isArray(value) || ArrayBuffer.isView(value)
                ? VariantArrayType.Array : VariantArrayType.Scalar }),
            ...(extra || {}),
        });
    const level = variable(tank, "Tank.Level", DataType.Double, 50, false);
    const temperature = variable(tank, "Tank.Temperature", DataType.Float, 20, false);
    variable(tank, "Tank.Profile", DataType.Double, Float64Array.from([20, 21, 22, 23, 24]), true,
        { valueRank: 1, arrayDimensions: [5] });
    variable(tank, "Tank.Valves", DataType.Byte, Buffer.from([100, 0, 0, 0]), true, { valueRank: 1 });
    const levelLog = variable(tank, "Tank.LevelLog", DataType.Double, 0, true, {
        accessLevel: "CurrentRead | CurrentWrite | HistoryRead | HistoryWrite",
        userAccessLevel: "CurrentRead | CurrentWrite | HistoryRead | HistoryWrite",
    });
    levelLog.historizing = true;
    const run = variable(pump, "Pump.Run", DataType.Boolean, false, true);
    const speed = variable(pump, "Pump.Speed", DataType.Float, 0, true);
    const actual = variable(pump, "Pump.ActualSpeed", DataType.Float, 0, false);
    const count = variable(line, "Line.Count", DataType.UInt32, 0, false);
    variable(line, "Line.Recipe", DataType.String, "", true);

    const state = { seconds: 0, added: 0, actual: 0, count: 0 };
    const levelNow = () => 50 + 20 * Math.sin(state.seconds / 30) + state.added;
    const fill = namespace.addMethod(tank, {
        nodeId: id("Tank.Fill"),
        browseName: "Tank.Fill",
        inputArguments: [{ name: "litres", dataType: DataType.Double, valueRank: -1 }],
        outputArguments: [{ name: "level", dataType: DataType.Double, valueRank: -1 }],
    });
    fill.bindMethod((inputs, context, callback) => {
        state.added += inputs[0].value;
        callback(null, { statusCode: StatusCodes.Good,
            outputArguments: [{ dataType: DataType.Double, value: Math.round(levelNow() * 100) / 100 }] });
    });

    const set = (node, dataType, value) => node.setValueFromSource(new Variant({ dataType, value }), StatusCodes.Good);
    const step = () => {
        ++state.seconds;
        const running = run.readValue().value.value === true;
        const target = running ? speed.readValue().value.value || 0 : 0;
        state.actual += (target - state.actual) / 4;
        if (Math.abs(target - state.actual) < 0.05) state.actual = target;
        if (running) ++state.count;
        set(level, DataType.Double, Math.round(levelNow() * 100) / 100);
        set(temperature, DataType.Float, 20 + 2 * Math.sin(state.seconds / 60));
        set(actual, DataType.Float, state.actual);
        set(count, DataType.UInt32, state.count);
    };
    step();
    const timer = setInterval(step, 1000);
    timer.unref();

    installHistory([levelLog.nodeId.toString()]);
}

module.exports = { install, NAMESPACE_URI };
