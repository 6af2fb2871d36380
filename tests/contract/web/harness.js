/* What the browser's harness does at the page (a pre-js of contract_web). */
Module.contract = {
    /* A key as the browser raises it at the page: "Backspace" and "Enter" by name, a character as itself. */
    press: function (keyCode, charCode) {
        var key = keyCode === 8 ? 'Backspace' : keyCode === 13 ? 'Enter' : String.fromCodePoint(charCode);
        ['keydown', 'keyup'].forEach(function (type) {
            var e = new KeyboardEvent(type, { key: key, bubbles: true, cancelable: true });
            Object.defineProperty(e, 'keyCode', { value: keyCode });
            window.dispatchEvent(e);
        });
    },
    /* One request through the page's automation entry; the answer line lands in `answer`. */
    answer: null,
    request: function (line) {
        Module.contract.answer = null;
        Module.pelmoAutomationAnswer(line, function (a) {
            Module.contract.answer = a;
        });
    }
};
