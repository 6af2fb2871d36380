/**
 * The page API of Pelmo: the global `Pelmo` object that the shell gives its game's own pages, before the
 * pages' own scripts run, on the desktop and in the browser build.
 *
 * Every call leaves when it is made and is answered by its own promise; calls arrive at the host once and
 * in the order made, at any rate. Text goes as the page's own strings, any Unicode.
 *
 * @example
 * const start = await Pelmo.ready;
 * let best = Number(start.shareObject.best) || 0;
 * await Pelmo.call("asSetValue", { key: "best", value: best + 1 });
 * Pelmo.on("back", (e) => { if (menuOpen) { closeMenu(); e.preventDefault(); } });
 */
declare namespace Pelmo {
    /** A value that travels as JSON. */
    type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

    /** What the host tells the page at the start of every page load (a reload included). */
    interface StartRecord {
        /** 1 on Android, 2 everywhere else (iPhone, iPad, the desktop, a browser). */
        appOS: 1 | 2;
        /** True on phones and tablets: play sound through "asPlaySound". False elsewhere: use the page's own audio. */
        isLocalSound: boolean;
        /** The application package's version. */
        version: string;
        /** Every key the page stored with "asSetValue" and did not remove, with its value, as stored now. */
        shareObject: { [key: string]: Json };
        /** The player's id: the device's id, kept from the first start on. */
        openid: string;
    }

    /** One scheduled notification of "asNotify". */
    interface Notification {
        /** The text shown. */
        content: string;
        /** Seconds from the moment of the request (fractions allowed). */
        time: number;
    }

    /** The request of "asPlaySound". */
    interface Sound {
        type: "playLocalBackSound" | "stopBackSound" | "playLocalSound" | "stopSound";
        /** The sound, for the two that play: a path inside the game folder ("sound/win.ogg") and a repeat count. */
        url?: { url: string; loop: number };
    }

    /** The host functions by name: their arguments and what their promise is fulfilled with. */
    interface HostFunctions {
        /** Reserved: does nothing. */
        asVibrate: { args: [seconds: number]; result: undefined };
        /** Shares the game: "1" or "2" to QQ, "3" a WeChat chat, anything else WeChat Moments. */
        asShare: { args: [kind: string]; result: undefined };
        /** Stores a value in the page's record (it is in `shareObject` at every later start). */
        asSetValue: { args: [entry: { key: string; value: Json }]; result: undefined };
        /** Forgets a stored key. A key whose value is 0, false, "" or null stays: store truthy values. */
        asRemoveValue: { args: [key: string]; result: undefined };
        /** Writes one line to the runtime log. */
        asTrace: { args: [text: string]; result: undefined };
        /** Replaces every scheduled notification with these (an empty list clears them; at most 64 kept). */
        asNotify: { args: [notifications: Notification[]]; result: undefined };
        /** Plays or stops the background music or a sound effect. */
        asPlaySound: { args: [sound: Sound]; result: undefined };
        /** Whether the network is usable. */
        asIsConnectNet: { args: []; result: boolean };
    }

    /** The name of a host function. */
    type Name = keyof HostFunctions;

    /** What a listener of `Pelmo.on` gets. */
    interface PelmoEvent<Type extends EventName, Detail = undefined> {
        readonly type: Type;
        readonly detail: Detail;
        /** True for "back" alone. */
        readonly cancelable: boolean;
        /** Whether a listener called preventDefault(). */
        readonly defaultPrevented: boolean;
        /**
         * On "back": the exit dialog is not shown (the game closes its own menu, say). Only a call made
         * while the listener runs counts; the dialog shows anyway when no answer came within 250 ms.
         */
        preventDefault(): void;
    }

    /** The notices of the host and what each carries. */
    interface Events {
        /** The application came back to the foreground. */
        activate: PelmoEvent<"activate">;
        /** The application went to the background (pause the game there). */
        deactivate: PelmoEvent<"deactivate">;
        /** The network became usable (detail true) or not (false); told when it changes. */
        network: PelmoEvent<"network", boolean>;
        /** The device's Back key (none in a browser of its own); cancelable: preventDefault() keeps the exit dialog from showing. */
        back: PelmoEvent<"back">;
    }

    type EventName = keyof Events;

    type Listener<E extends EventName> = (this: Api, event: Events[E]) => void;

    interface Api {
        /**
         * The start record of this page load, fulfilled on every page load (a reload included) with the
         * store as it is then. Calls made before it wait for it.
         */
        readonly ready: Promise<StartRecord>;
        /**
         * Calls a host function. Fulfilled with its result (`undefined` for those without one); rejected
         * with the host's error when the arguments are wrong (a TypeError or an Error named
         * "ArgumentError", with the host's message), the game going on. Arguments travel as JSON: what
         * JSON cannot hold (a cycle, a BigInt) and messages over 16 M characters are refused by the page.
         */
        call<N extends Name>(name: N, ...args: HostFunctions[N]["args"]): Promise<HostFunctions[N]["result"]>;
        /** Adds a listener of a notice (once: adding the same one again changes nothing). */
        on<E extends EventName>(name: E, listener: Listener<E>): void;
        /** Removes a listener added with `on`. */
        off<E extends EventName>(name: E, listener: Listener<E>): void;
    }
}

/** The page API of the application's own pages (the game guide has an example). */
declare var Pelmo: Pelmo.Api;
