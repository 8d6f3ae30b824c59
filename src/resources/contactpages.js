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

// The name a person is known by: the first of the names given that is not just the account
// itself, else the name of the contact or friend holding the number; the account when none is
// known.
function knownName(instanceMessage, account, names) {
    account = text(account)
    for (var i = 0; names && i < names.length; ++i) {
        var name = text(names[i])
        if (name !== "" && name !== account)
            return name
    }
    if (instanceMessage && account !== "") {
        var looked = [instanceMessage.getFriendName(account), instanceMessage.getContactName(account),
                      instanceMessage.getName(account), instanceMessage.getCorporateBook(account)]
        for (var j = 0; j < looked.length; ++j)
            if (text(looked[j]) !== "" && text(looked[j]) !== account)
                return text(looked[j])
    }
    return account
}

// "Name (number)" where a name is known, else the number alone.
function nameAndNumber(instanceMessage, account, names) {
    var name = knownName(instanceMessage, account, names)
    return name !== text(account) ? name + " (" + text(account) + ")" : text(account)
}
