// What the declarations refuse: each line after a marker must be an error, or the check fails. The lines
// at the end must pass.

// @ts-expect-error: a host function that does not exist
Pelmo.call('asSetValu', { key: 'best', value: 1 });
// @ts-expect-error: its one argument is missing
Pelmo.call('asSetValue');
// @ts-expect-error: the list of notifications is no text
Pelmo.call('asNotify', 'soon');
// @ts-expect-error: the share kind is decimal text
Pelmo.call('asShare', 3);
// @ts-expect-error: no such event
Pelmo.on('bakc', () => {});
// @ts-expect-error: "network" tells a boolean
Pelmo.on('network', (e) => e.detail.toUpperCase());
// @ts-expect-error: the start record has no such field
Pelmo.ready.then((start) => start.userName);
// @ts-expect-error: the object is the shell's
Pelmo.ready = Promise.reject();

const online: Promise<boolean> = Pelmo.call('asIsConnectNet');
const traced: Promise<undefined> = Pelmo.call('asTrace', 'Zoë 小明 🎮');
Pelmo.call('asPlaySound', { type: 'playLocalSound', url: { url: 'sound/win.ogg', loop: 0 } });
Pelmo.call('asNotify', [{ content: 'Your pets miss you', time: 3600 }]);
Pelmo.on('back', function (e) {
    if (e.cancelable) e.preventDefault();
    this.off('back', () => {});
});
export { online, traced };
