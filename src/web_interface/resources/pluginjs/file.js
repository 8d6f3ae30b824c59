// The page's file library over the host's file system ("com.cordova.File"): file systems, entries,
// readers and writers. The host answers with short expressions such as
// "FileEntry.cast( 'a.txt', '/tmp/a.txt' )"; they are read here by a small parser that knows only
// those forms (no eval), so an answer can only ever build these objects.
(function (global) {
    "use strict";
    var PLUGIN = "com.cordova.File";

    function FileException(code) {
        this.code = code;
    }
    var errorCodes = {
        NOT_FOUND_ERR: 1, SECURITY_ERR: 2, ABORT_ERR: 3, NOT_READABLE_ERR: 4, ENCODING_ERR: 5,
        NO_MODIFICATION_ALLOWED_ERR: 6, INVALID_STATE_ERR: 7, SYNTAX_ERR: 8, INVALID_MODIFICATION_ERR: 9,
        QUOTA_EXCEEDED_ERR: 10, TYPE_MISMATCH_ERR: 11, PATH_EXISTS_ERR: 12
    };
    Object.keys(errorCodes).forEach(function (name) {
        FileException[name] = errorCodes[name];
        FileException.prototype[name] = errorCodes[name];
    });
    FileException.cast = function (code) { return new FileException(code); };

    function noop() {}

    // Calls the host; the answer's expressions become the callback's arguments.
    function call(func, params, success, error) {
        var ok = typeof success === "function" ? success : noop;
        var fail = typeof error === "function" ? error : noop;
        return Cordova.exec(function (text) { deliver(ok, text); }, function (text) { deliver(fail, text); },
                            PLUGIN, func, params);
    }

    function deliver(fn, text) {
        var values;
        try {
            values = text === undefined ? [] : parseAnswer(String(text));
        } catch (e) {
            console.log("File: answer not understood: " + e);
            return;
        }
        fn.apply(null, values);
    }

    function FileSystem(name, root) {
        this.name = name;
        this.root = root;
    }
    FileSystem.cast = function (name, folderName, path) {
        var fileSystem = new FileSystem(name, null);
        fileSystem.root = new DirectoryEntry(folderName, path, fileSystem);
        return fileSystem;
    };

    function Metadata(modificationTime) {
        this.modificationTime = modificationTime;
    }
    Metadata.cast = function (modificationTime) { return new Metadata(modificationTime); };

    function File(name, fullPath, type, lastModifiedDate, size) {
        this.name = name;
        this.fullPath = fullPath;
        this.type = type;
        this.lastModifiedDate = lastModifiedDate;
        this.size = size;
    }
    File.cast = function (name, fullPath, type, lastModifiedDate, size) {
        return new File(name, fullPath, type, lastModifiedDate, size);
    };

    function entryUrl(path) {
        return "file://" + path.split("/").map(encodeURIComponent).join("/");
    }

    function Entry(isDirectory, name, fullPath, fileSystem) {
        this.isFile = !isDirectory;
        this.isDirectory = isDirectory;
        this.name = name;
        this.fullPath = fullPath;
        this.filesystem = fileSystem || null;
    }
    Entry.prototype.getMetadata = function (success, error) {
        return call("getMetadata", [this.fullPath], success, error);
    };
    Entry.prototype.getParent = function (success, error) {
        return call("getParent", [this.fullPath], success, error);
    };
    Entry.prototype.remove = function (success, error) {
        return call("remove", [this.fullPath], success, error);
    };
    Entry.prototype.moveTo = function (parent, newName, success, error) {
        return call(this.isFile ? "moveFile" : "moveDir", [this.fullPath, parent.fullPath, newName || ""],
                    success, error);
    };
    Entry.prototype.copyTo = function (parent, newName, success, error) {
        return call(this.isFile ? "copyFile" : "copyDir", [this.fullPath, parent.fullPath, newName || ""],
                    success, error);
    };
    Entry.prototype.toURL = function () { return entryUrl(this.fullPath); };
    Entry.prototype.toURI = Entry.prototype.toURL;

    function FileEntry(name, fullPath, fileSystem) {
        Entry.call(this, false, name, fullPath, fileSystem);
    }
    FileEntry.prototype = Object.create(Entry.prototype);
    FileEntry.prototype.constructor = FileEntry;
    FileEntry.cast = function (name, fullPath) { return new FileEntry(name, fullPath); };
    FileEntry.prototype.file = function (success, error) {
        return call("file", [this.fullPath], success, error);
    };
    FileEntry.prototype.createWriter = function (success, error) {
        var entry = this;
        return this.file(function (file) {
            var writer = new FileWriter(entry);
            writer.length = file.size;
            if (typeof success === "function")
                success(writer);
        }, error);
    };

    function DirectoryEntry(name, fullPath, fileSystem) {
        Entry.call(this, true, name, fullPath, fileSystem);
    }
    DirectoryEntry.prototype = Object.create(Entry.prototype);
    DirectoryEntry.prototype.constructor = DirectoryEntry;
    DirectoryEntry.cast = function (name, fullPath) { return new DirectoryEntry(name, fullPath); };
    // A path below this folder, or an absolute one as given.
    DirectoryEntry.prototype.pathOf = function (path) {
        path = String(path);
        if (path.charAt(0) === "/")
            return path;
        var base = this.fullPath.replace(/\/+$/, "");
        return base + "/" + path;
    };
    DirectoryEntry.prototype.getFile = function (path, options, success, error) {
        return call("getFile", [this.pathOf(path), options || {}], success, error);
    };
    DirectoryEntry.prototype.getDirectory = function (path, options, success, error) {
        return call("getDirectory", [this.pathOf(path), options || {}], success, error);
    };
    DirectoryEntry.prototype.removeRecursively = function (success, error) {
        return call("removeRecursively", [this.fullPath], success, error);
    };
    DirectoryEntry.prototype.createReader = function () { return new DirectoryReader(this.fullPath); };

    function DirectoryReader(path) {
        this.path = path;
    }
    DirectoryReader.prototype.readEntries = function (success, error) {
        return call("readEntries", [this.path], success, error);
    };

    function fire(target, name, detail) {
        var handler = target["on" + name];
        if (typeof handler !== "function")
            return;
        var event = { type: name, target: target };
        for (var key in detail || {})
            event[key] = detail[key];
        handler.call(target, event);
    }

    // Base64 text to bytes and UTF-8 bytes to text; pages may lack atob and TextDecoder.
    var base64Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    function base64ToBytes(text) {
        var bytes = [];
        var bits = 0;
        var count = 0;
        for (var i = 0; i < text.length; ++i) {
            var digit = base64Digits.indexOf(text.charAt(i));
            if (digit < 0)
                continue;
            bits = (bits << 6) | digit;
            count += 6;
            if (count >= 8) {
                count -= 8;
                bytes.push((bits >> count) & 0xff);
            }
        }
        return bytes;
    }
    function utf8ToText(bytes) {
        var out = [];
        for (var i = 0; i < bytes.length;) {
            var b = bytes[i];
            var need = b < 0x80 ? 0 : b >= 0xf0 && b < 0xf8 ? 3 : b >= 0xe0 ? 2 : b >= 0xc2 && b < 0xe0 ? 1 : -1;
            var code = need === 0 ? b : need === 1 ? b & 0x1f : need === 2 ? b & 0x0f : b & 0x07;
            var ok = need >= 0 && i + need < bytes.length;
            for (var k = 1; ok && k <= need; ++k) {
                var next = bytes[i + k];
                ok = (next & 0xc0) === 0x80;
                code = (code << 6) | (next & 0x3f);
            }
            if (ok && need > 0 && (code < [0, 0x80, 0x800, 0x10000][need] || code > 0x10ffff
                                   || (code >= 0xd800 && code < 0xe000)))
                ok = false;
            if (!ok) {
                out.push(0xfffd);
                i += 1;
                continue;
            }
            if (code >= 0x10000) {
                code -= 0x10000;
                out.push(0xd800 + (code >> 10), 0xdc00 + (code & 0x3ff));
            } else {
                out.push(code);
            }
            i += need + 1;
        }
        var text = "";
        for (var j = 0; j < out.length; j += 4096)
            text += String.fromCharCode.apply(null, out.slice(j, j + 4096));
        return text;
    }

    function FileReader() {
        this.readyState = FileReader.EMPTY;
        this.result = null;
        this.error = null;
    }
    FileReader.EMPTY = 0;
    FileReader.LOADING = 1;
    FileReader.DONE = 2;
    // The browser's own reader stays in charge of the page's own files and blobs.
    var PageFileReader = global.FileReader;
    FileReader.prototype.read = function (func, file, convert) {
        var reader = this;
        reader.readyState = FileReader.LOADING;
        reader.result = null;
        reader.error = null;
        if (PageFileReader && file && typeof file === "object" && !(file instanceof File)) {
            var own = new PageFileReader();
            ["loadstart", "progress", "load", "error", "loadend"].forEach(function (name) {
                own["on" + name] = function () {
                    reader.readyState = own.readyState;
                    reader.result = own.result;
                    reader.error = own.error;
                    fire(reader, name);
                };
            });
            own[func](file);
            return true;
        }
        fire(reader, "loadstart");
        return call(func, [file && file.fullPath !== undefined ? file.fullPath : String(file)], function (value) {
            reader.readyState = FileReader.DONE;
            reader.result = convert(value);
            fire(reader, "load");
            fire(reader, "loadend");
        }, function (error) {
            reader.readyState = FileReader.DONE;
            reader.error = error;
            fire(reader, "error");
            fire(reader, "loadend");
        });
    };
    // The host reads UTF-8; the encoding argument is accepted for the interface's sake.
    FileReader.prototype.readAsText = function (file) {
        return this.read("readAsText", file, function (base64) { return utf8ToText(base64ToBytes(String(base64))); });
    };
    FileReader.prototype.readAsDataURL = function (file) {
        return this.read("readAsDataURL", file, function (url) { return url; });
    };
    FileReader.prototype.abort = function () {};

    function utf8Length(text) {
        var length = 0;
        for (var i = 0; i < text.length; ++i) {
            var c = text.charCodeAt(i);
            if (c < 0x80) {
                length += 1;
            } else if (c < 0x800) {
                length += 2;
            } else if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.length
                       && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
                length += 4;
                ++i;
            } else {
                length += 3;
            }
        }
        return length;
    }

    function FileWriter(entry) {
        this.fileName = entry.name;
        this.fullPath = entry.fullPath;
        this.position = 0;
        this.length = 0;
        this.readyState = FileWriter.INIT;
        this.error = null;
    }
    FileWriter.INIT = 0;
    FileWriter.WRITING = 1;
    FileWriter.DONE = 2;
    FileWriter.prototype.run = function (func, params, done) {
        var writer = this;
        writer.readyState = FileWriter.WRITING;
        writer.error = null;
        fire(writer, "writestart");
        return call(func, params, function (size) {
            writer.readyState = FileWriter.DONE;
            done(size);
            fire(writer, "write");
            fire(writer, "writeend");
        }, function (error) {
            writer.readyState = FileWriter.DONE;
            writer.error = error;
            fire(writer, "error");
            fire(writer, "writeend");
        });
    };
    FileWriter.prototype.write = function (data) {
        var writer = this;
        var text = String(data);
        var end = writer.position + utf8Length(text);
        return this.run("write", [this.fullPath, this.position, text], function (size) {
            writer.length = size;
            writer.position = Math.min(end, size);
        });
    };
    FileWriter.prototype.truncate = function (size) {
        var writer = this;
        return this.run("truncate", [this.fullPath, size], function (length) {
            writer.length = length;
            writer.position = Math.min(writer.position, length);
        });
    };
    FileWriter.prototype.seek = function (offset) {
        offset = Number(offset) || 0;
        this.position = offset < 0 ? Math.max(this.length + offset, 0) : Math.min(offset, this.length);
    };
    FileWriter.prototype.abort = function () {};

    // The reader of the host's answers: a comma-separated list of string literals, numbers,
    // "new Date(n)", "new Array(...)", "<Kind>.cast(...)" and "FileException.<CODE>".
    var casts = {
        FileSystem: FileSystem, FileEntry: FileEntry, DirectoryEntry: DirectoryEntry, File: File,
        Metadata: Metadata, FileException: FileException
    };
    var specialInString = /['"\\\n\r\u2028\u2029]/g;
    var escapes = { n: "\n", r: "\r", t: "\t", b: "\b", f: "\f", v: "\v", "0": "\0" };

    function parseAnswer(text) {
        var at = 0;

        function fail(what) {
            throw new Error(what + " at " + at);
        }
        function skip() {
            while (at < text.length && /\s/.test(text.charAt(at)))
                ++at;
        }
        function expect(c) {
            skip();
            if (text.charAt(at) !== c)
                fail("expected " + c);
            ++at;
        }
        function identifier() {
            skip();
            var match = /^[A-Za-z_][A-Za-z0-9_]*/.exec(text.substring(at, at + 64));
            if (!match)
                fail("unexpected text");
            at += match[0].length;
            return match[0];
        }
        function string(quote) {
            var parts = [];
            ++at;
            for (;;) {
                specialInString.lastIndex = at;
                var match = specialInString.exec(text);
                if (!match)
                    fail("unterminated string");
                parts.push(text.substring(at, match.index));
                at = match.index + 1;
                var c = match[0];
                if (c === quote)
                    return parts.join("");
                if (c !== "\\") {
                    if (c === "'" || c === "\"") {
                        parts.push(c);
                        continue;
                    }
                    fail("line end in string");
                }
                var e = text.charAt(at++);
                if (e === "u" || e === "x") {
                    var digits = text.substr(at, e === "u" ? 4 : 2);
                    if (!/^[0-9a-fA-F]+$/.test(digits) || digits.length !== (e === "u" ? 4 : 2))
                        fail("bad escape");
                    parts.push(String.fromCharCode(parseInt(digits, 16)));
                    at += digits.length;
                } else if (escapes.hasOwnProperty(e)) {
                    parts.push(escapes[e]);
                } else if (e === "") {
                    fail("unterminated string");
                } else {
                    parts.push(e);
                }
            }
        }
        function list(close) {
            var items = [];
            skip();
            if (at >= text.length || text.charAt(at) === close)
                return items;
            for (;;) {
                items.push(value());
                skip();
                if (text.charAt(at) !== ",")
                    return items;
                ++at;
            }
        }
        function value() {
            skip();
            var c = text.charAt(at);
            if (c === "'" || c === "\"")
                return string(c);
            var number = /^-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?/.exec(text.substring(at, at + 40));
            if (number) {
                at += number[0].length;
                return Number(number[0]);
            }
            var name = identifier();
            var args;
            if (name === "new") {
                var kind = identifier();
                expect("(");
                args = list(")");
                expect(")");
                if (kind === "Date" && args.length === 1 && typeof args[0] === "number")
                    return new Date(args[0]);
                if (kind === "Array")
                    return args;
                fail("unknown constructor " + kind);
            }
            if (!casts.hasOwnProperty(name))
                fail("unknown name " + name);
            expect(".");
            var member = identifier();
            if (member === "cast") {
                expect("(");
                args = list(")");
                expect(")");
                return casts[name].cast.apply(null, args);
            }
            if (name === "FileException" && errorCodes.hasOwnProperty(member))
                return errorCodes[member];
            fail("unknown member " + member);
        }

        var values = list(null);
        skip();
        if (at !== text.length)
            fail("unexpected text");
        return values;
    }

    global.FileException = FileException;
    global.FileError = FileException;
    global.FileSystem = FileSystem;
    global.Metadata = Metadata;
    global.File = File;
    global.Entry = Entry;
    global.FileEntry = FileEntry;
    global.DirectoryEntry = DirectoryEntry;
    global.DirectoryReader = DirectoryReader;
    global.FileReader = FileReader;
    global.FileWriter = FileWriter;
    global.FileAnswer = { parse: parseAnswer };

    // The entry points, once the host enables its file system for this page.
    Cordova.addConstructor(PLUGIN, function () {
        global.LocalFileSystem = { TEMPORARY: 0, PERSISTENT: 1 };
        global.requestFileSystem = function (type, size, success, error) {
            return call("requestFileSystem", [type, size], success, error);
        };
        global.resolveLocalFileSystemURL = function (url, success, error) {
            return call("resolveLocalFileSystemURL", [String(url)], success, error);
        };
    });
})(typeof window !== "undefined" ? window : this);
