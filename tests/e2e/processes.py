"""The processes below a process, read from /proc (the shell's WebKit web, network and GPU processes)."""
import os


def process_tree(root):
    """root and every process below it, root first."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The command name is in parentheses and may hold spaces; the parent id follows the state.
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo += children.get(pid, [])
    return out


def command_name(pid):
    """The process's command name, or None once it is gone."""
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return None


def web_processes(pid):
    """The WebKit web processes below the process pid (the sandbox may sit between them)."""
    return [p for p in process_tree(pid)[1:] if (command_name(p) or "").startswith("WebKitWebProces")]
