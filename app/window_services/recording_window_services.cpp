/*
 * Implements the recording fake. Each window call appends to one event list guarded by one mutex,
 * or updates the welcome text or the check states. Readers return copies taken under the same
 * lock, so a worker thread can record while a test reads. Message boxes are also kept whole in
 * their own list and answered by the answerer given at construction, or else with a default.
 * Progress posts record the percentage from the installed source at the moment of posting.
 */
#include "app/window_services/recording_window_services.h"

#include <algorithm>

namespace updater {

// The request is recorded first. The answerer is copied out under the lock and called outside it,
// so an answerer that calls back into this object, for example messages(), does not block on the
// non-recursive mutex.
MessageAnswer RecordingWindowServices::ShowMessage(const MessageRequest& request) {
    Answerer answerer;
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(request);
        events_.push_back({Event::Message, request.text, 0});
        answerer = answerer_;
    }
    if (answerer) {
        return answerer(request);
    }
    // With no answerer, a Yes/No box is answered No and an OK box Ok.
    return request.buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

// Only kept as the latest value; it adds no event, so events() does not show welcome text.
void RecordingWindowServices::SetWelcomeText(const std::string& text) {
    std::lock_guard lock(mutex_);
    welcomeText_ = text;
}

void RecordingWindowServices::PostPageMessage(int message) {
    std::lock_guard lock(mutex_);
    events_.push_back({Event::PageMessage, {}, message});
}

void RecordingWindowServices::SetStatusText(const std::string& text) {
    std::lock_guard lock(mutex_);
    events_.push_back({Event::Status, text, 0});
}

void RecordingWindowServices::SetBarPosition(int position) {
    std::lock_guard lock(mutex_);
    events_.push_back({Event::Bar, {}, position});
}

void RecordingWindowServices::PostProgress() {
    std::lock_guard lock(mutex_);
    // The percentage is read now, as the page would read it on handling the message; with no
    // source it records 0. The source runs under the lock, so it must not call into this object.
    events_.push_back({Event::Progress, {}, percentSource_ ? percentSource_() : 0});
}

void RecordingWindowServices::StartTimer(int id, std::uint32_t) {
    std::lock_guard lock(mutex_);
    events_.push_back({Event::TimerStarted, {}, id});
}

void RecordingWindowServices::StopTimer(int id) {
    std::lock_guard lock(mutex_);
    events_.push_back({Event::TimerStopped, {}, id});
}

void RecordingWindowServices::PlaySuccessSound() {
    std::lock_guard lock(mutex_);
    events_.push_back({Event::Sound, {}, 0});
}

void RecordingWindowServices::EndPage(PageResult result) {
    std::lock_guard lock(mutex_);
    events_.push_back({Event::PageEnded, {}, static_cast<int>(result)});
}

void RecordingWindowServices::ShowControl(int controlId, bool visible) {
    std::lock_guard lock(mutex_);
    // Shown and hidden are separate event kinds, which leaves the value field free for the control
    // id.
    events_.push_back({visible ? Event::ControlShown : Event::ControlHidden, {}, controlId});
}

void RecordingWindowServices::EnableControl(int controlId, bool enabled) {
    std::lock_guard lock(mutex_);
    events_.push_back({enabled ? Event::ControlEnabled : Event::ControlDisabled, {}, controlId});
}

void RecordingWindowServices::FocusControl(int controlId) {
    std::lock_guard lock(mutex_);
    events_.push_back({Event::ControlFocused, {}, controlId});
}

void RecordingWindowServices::SetControlText(int controlId, const std::string& text) {
    std::lock_guard lock(mutex_);
    events_.push_back({Event::ControlText, text, controlId});
}

void RecordingWindowServices::SetBarRange(int low, int high) {
    std::lock_guard lock(mutex_);
    // An event holds one int, so the low end is kept as text and the high end as value:
    // SetBarRange(0, 100) records text "0" and value 100.
    events_.push_back({Event::BarRange, std::to_string(low), high});
}

bool RecordingWindowServices::IsChecked(int controlId) {
    std::lock_guard lock(mutex_);
    return std::find(checked_.begin(), checked_.end(), controlId) != checked_.end();
}

void RecordingWindowServices::SetChecked(int controlId, bool checked) {
    std::lock_guard lock(mutex_);
    // Erasing first keeps each id in the list at most once, so checking a box twice and then
    // unchecking it once leaves it unchecked.
    std::erase(checked_, controlId);
    if (checked)
        checked_.push_back(controlId);
}

std::vector<RecordingWindowServices::Event> RecordingWindowServices::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> RecordingWindowServices::statusTexts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& e : events_) {
        if (e.kind == Event::Status)
            texts.push_back(e.text);
    }
    return texts;
}

std::vector<int> RecordingWindowServices::barPositions() const {
    std::lock_guard lock(mutex_);
    std::vector<int> positions;
    for (const auto& e : events_) {
        // Progress events count as positions with the percentage read at posting: a direct
        // position of 40 followed by a progress read of 55 gives {40, 55}.
        if (e.kind == Event::Bar || e.kind == Event::Progress)
            positions.push_back(e.value);
    }
    return positions;
}

// The answerer, the percentage source and the check states are kept, so a test can clear between
// phases without setting them up again.
void RecordingWindowServices::Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
    welcomeText_.reset();
    events_.clear();
}

void RecordingWindowServices::SetPercentSource(std::function<int()> source) {
    std::lock_guard lock(mutex_);
    percentSource_ = std::move(source);
}

std::vector<MessageRequest> RecordingWindowServices::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::string> RecordingWindowServices::messageTexts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& m : messages_)
        texts.push_back(m.text);
    return texts;
}

std::optional<std::string> RecordingWindowServices::welcomeText() const {
    std::lock_guard lock(mutex_);
    return welcomeText_;
}

}  // namespace updater
