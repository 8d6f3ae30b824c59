.pragma library

// Helpers of the contact pages.

// A value of a list row as text; "" for a missing one.
function text(value) {
    return value === undefined || value === null ? "" : String(value)
}

// Calls a number, at the SIP account the user's contacts give it when they give one; false when
// there is nothing to call with.
function call(instanceMessage, callControl, number) {
    number = text(number)
    if (!callControl || number === "")
        return false
    var sip = instanceMessage ? text(instanceMessage.getSipNumber(number)) : ""
    return callControl.makeVoiceCall(sip !== "" ? sip : number, false)
}

// The facade hands picture addresses over as bytes (UTF-8).
function urlOf(bytes) {
    if (typeof bytes === "string")
        return bytes
    var view = new Uint8Array(bytes)
    var raw = ""
    for (var i = 0; i < view.length; ++i)
        raw += String.fromCharCode(view[i])
    try {
        return decodeURIComponent(escape(raw))
    } catch (e) {
        return raw
    }
}
