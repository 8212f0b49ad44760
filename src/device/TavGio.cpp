/*
 * Turns a change on an alarm input or output into a "Trigger" event for the host. The two report
 * functions match the handler type a TavGio holds, so the device can call them through the
 * object's onChange. Their old and new values only decide whether anything happened; the alarm
 * flag is worked out from the object's current fields, which must therefore be updated before the
 * call.
 */
#include "device/TavGio.h"

#include <tinyxml.h>

#include "core/Clock.h"
#include "core/Log.h"
#include "core/PluginInstance.h"
#include "device/TavDevice.h"

// Members are initialised in declaration order, so normal already has its default of 0 when state
// copies it, and a new object starts at its normal level.
TavGio::TavGio(TavDevice* owner_, const std::string& name_, GioChangeHandler onChange_)
    : name(name_), state(normal), onChange(onChange_), owner(owner_)
{
}

namespace {

void reportChange(const TavGio* gio, const char* element, int alarm, int deviceNumber)
{
    TiXmlElement change(element);
    change.SetAttribute("Number", gio->number);
    change.SetAttribute("Alarm", alarm);
    change.SetAttribute("Time", std::to_string(static_cast<long long>(nowSeconds())));
    change.SetAttribute("Milliseconds", 0);
    // The change is cloned into the event, so both elements can live on the stack until the event
    // has been handed over.
    TiXmlElement event("Trigger");
    event.InsertEndChild(change);
    sendDeviceEvent(pluginInstance().getId(), deviceNumber, &event);
}

} // namespace

void reportInputChange(TavDevice* owner, int oldState, int newState, int number)
{
    if (oldState == newState || !owner)
        return;
    const TavGio* gio = owner->getTrigger(number);
    if (!gio)
        return;
    // A normally closed contact is in alarm while it reads open.
    reportChange(gio, "Input", gio->normal != gio->state ? 1 : 0, owner->number);
}

void reportOutputChange(TavDevice* owner, int oldState, int newState, int number)
{
    if (oldState == newState || !owner)
        return;
    const TavGio* gio = owner->getOutput(number);
    if (!gio)
        return;
    // The test is the reverse of the input's: an output with normal 1 and state 1 is reported with
    // Alarm 1, and with state 0 as Alarm 0.
    reportChange(gio, "Output", gio->normal == gio->state ? 1 : 0, owner->number);
}
