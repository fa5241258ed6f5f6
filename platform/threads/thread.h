// Starting the updater's threads. A thread runs its procedure once and ends when the procedure
// returns; its owner joins it before it frees anything the thread uses.
#pragma once

#include <functional>
#include <thread>

#include "platform/threads/clock.h"

namespace wqj5::platform {

enum class ThreadPriority { kNormal, kAboveNormal };

// Starts `procedure` on a new thread and, for kAboveNormal, tries to raise its scheduling
// priority a step; where the system does not allow that, the thread runs at normal priority.
// The thread waits on `clock`, whose time source hears of its start and its end.
std::thread StartThread(std::function<void()> procedure, ThreadPriority priority,
                        const Clock& clock = Clock::Real());

// Raises the calling thread's scheduling priority a step where the system allows it.
void RaiseThisThreadsPriority();

}  // namespace wqj5::platform
