/*
 * Wraps one simulated controller around a RixControllerStandIn listener whose connection threads
 * call Answer for each request. One mutex guards the symbols, the request log, the delay, the
 * listener pointer and the generation counter. One condition variable wakes both delayed answers
 * and WaitForRequests. Drops and restarts bump the generation so a delayed answer can tell it was
 * overtaken, and StopListening releases the listener outside the lock because its threads may
 * still need that lock to finish.
 */
#include "rixsim/RixSimController.h"

#include <cstdio>
#include <cstring>

#include "platform/rix/RixWire.h"

RixSimController::RixSimController(const PdRixAddr& addr, RixSimSymbols symbols, uint16_t tcpPort)
    : addr_(addr), tcpPort_(tcpPort), symbols_(std::move(symbols)) {
    Accept();
}

RixSimController::~RixSimController() { StopListening(); }

bool RixSimController::Listening() {
    std::lock_guard<std::mutex> guard(lock_);
    return standIn_ != nullptr;
}

std::string RixSimController::ListenProblem() {
    std::lock_guard<std::mutex> guard(lock_);
    // An empty text means listening; otherwise it is the saved errno text, or "not listening" when
    // the last attempt recorded no error.
    if (standIn_ != nullptr) return "";
    return listenError_ != 0 ? std::strerror(listenError_) : "not listening";
}

std::string RixSimController::RouteLine() const {
    return RixAddrText(addr_) + " = 127.0.0.1:" + std::to_string(tcpPort_);
}

bool RixSimController::GetValue(const std::string& name, std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    RixSimSymbol* symbol = symbols_.FindByName(name);
    if (symbol == nullptr) return false;
    text = RixSimFormatValue(symbol->type, symbol->value);
    return true;
}

bool RixSimController::SetValue(const std::string& name, const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    RixSimSymbol* symbol = symbols_.FindByName(name);
    return symbol != nullptr && RixSimParseValue(symbol->type, text, symbol->value);
}

bool RixSimController::GetHandle(const std::string& name, uint32_t& handle) {
    std::lock_guard<std::mutex> guard(lock_);
    RixSimSymbol* symbol = symbols_.FindByName(name);
    if (symbol == nullptr) return false;
    handle = symbol->handle;
    return true;
}

std::vector<std::string> RixSimController::Dump() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> lines;
    for (const RixSimSymbol& s : symbols_.All()) {
        char handle[16];
        std::snprintf(handle, sizeof handle, "0x%x", s.handle);
        lines.push_back(s.name + " " + s.type.name + " " + handle + " " + RixSimFormatValue(s.type, s.value));
    }
    return lines;
}

void RixSimController::Refuse() { StopListening(); }

bool RixSimController::Accept() {
    std::lock_guard<std::mutex> guard(lock_);
    // Already listening counts as success and keeps the current listener.
    if (standIn_ != nullptr) return true;
    auto standIn = std::make_unique<RixControllerStandIn>(
        [this](const RixStandInRequest& request) { return Answer(request); }, tcpPort_);
    listenError_ = standIn->ListenError();
    // A port of 0 means the listener could not bind; standIn_ stays null and listenError_ keeps
    // the reason for ListenProblem.
    if (standIn->Port() == 0) return false;
    // Keeps the port actually bound, so when the constructor was given 0, later Accept or Restart
    // calls reuse the same port.
    tcpPort_ = standIn->Port();
    standIn_ = std::move(standIn);
    return true;
}

void RixSimController::SetAnswerDelay(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> guard(lock_);
    delay_ = delay;
}

void RixSimController::DropConnections() {
    std::lock_guard<std::mutex> guard(lock_);
    // Bumping the generation wakes answers waiting out their delay, which then return without
    // answering.
    ++generation_;
    changed_.notify_all();
    if (standIn_ != nullptr) standIn_->DropConnections();
}

bool RixSimController::Restart(bool renumber) {
    StopListening();
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (renumber) symbols_.Renumber();
    }
    return Accept();
}

std::vector<RixSimRecord> RixSimController::Requests() {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

void RixSimController::ClearRequests() {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.clear();
}

bool RixSimController::WaitForRequests(const std::function<bool(const std::vector<RixSimRecord>&)>& condition,
                                       std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(lock_);
    // The condition is tested under the lock before any wait and after each notify from Answer or
    // a drop, so it always sees the request list in one piece.
    return changed_.wait_for(guard, timeout, [&] { return condition(requests_); });
}

size_t RixSimController::ConnectionsAccepted() {
    std::lock_guard<std::mutex> guard(lock_);
    // Listeners already stopped keep their counts in acceptedBefore_, so the total survives Refuse
    // and Restart.
    return acceptedBefore_ + (standIn_ != nullptr ? standIn_->ConnectionsAccepted() : 0);
}

RixStandInReply RixSimController::Answer(const RixStandInRequest& request) {
    std::unique_lock<std::mutex> guard(lock_);
    const uint64_t generation = generation_;
    // wait_for with the predicate returns true only when the generation moved during the delay; a
    // time-out falls through and answers normally.
    if (delay_.count() > 0 &&
        changed_.wait_for(guard, delay_, [&] { return generation_ != generation; })) {
        RixStandInReply dropped;
        dropped.answer = false;
        return dropped;
    }
    RixSimRecord record;
    RixStandInReply reply = RixSimAnswer(symbols_, request, record);
    // Every answered request is logged, failed ones included, and waiters in WaitForRequests are
    // woken.
    requests_.push_back(std::move(record));
    changed_.notify_all();
    return reply;
}

void RixSimController::StopListening() {
    std::unique_ptr<RixControllerStandIn> standIn;
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++generation_;
        changed_.notify_all();
        standIn = std::move(standIn_);
        // Adds the departing listener's count before it is destroyed.
        if (standIn != nullptr) acceptedBefore_ += standIn->ConnectionsAccepted();
    }
    // Joins the connection threads, which may be waiting in Answer for the lock.
    standIn.reset();
}
