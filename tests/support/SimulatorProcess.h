// The controller simulator (pdrixsim) as a child process with its command line on pipes: started with its
// controllers and symbol files, driven with its text commands, stopped with the object.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pdtest {

class SimulatorProcess {
public:
    SimulatorProcess() = default;
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // Runs pdrixsim with the arguments and waits (bounded) for "pdrixsim ready". False, with the lines it
    // printed in Error(), when it did not get ready.
    bool Start(const std::vector<std::string>& arguments, int timeoutMs = 30000);
    // Sends one command and returns its answer line; for "dump" and "requests" the lines up to "end".
    std::vector<std::string> Command(const std::string& command, int timeoutMs = 30000);
    // The single answer line of a command ("" on time-out).
    std::string Ask(const std::string& command);
    void Stop();
    const std::string& Error() const { return m_error; }

private:
    bool ReadLine(std::string& line, int timeoutMs);

    pid_t m_pid = -1;
    int m_in = -1;   // the simulator's standard input
    int m_out = -1;  // its standard output
    std::string m_buffer;
    std::string m_error;
};

}  // namespace pdtest
