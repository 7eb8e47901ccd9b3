// Runs tarvelo-service the way its systemd unit does, where no systemd runs as PID 1: the unit's
// Environment= defaults, then its EnvironmentFile, then its ExecStart with systemd's expansion
// (${NAME} stays one argument, a lone $NAME splits at white space), in its WorkingDirectory and
// as an unprivileged user when the test runs as root. Paths of the installed system are mapped to
// the files under test and a temporary state directory.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

// The [Section] -> {Key: [values]} of a unit file; a key may repeat.
function parseUnit(text) {
  const sections = {};
  let current = null;
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (!line || line.startsWith('#') || line.startsWith(';')) continue;
    const section = /^\[(.+)\]$/.exec(line);
    if (section) {
      current = sections[section[1]] = {};
      continue;
    }
    const at = line.indexOf('=');
    if (!current || at < 0) throw new Error(`not a unit file line: ${raw}`);
    const key = line.slice(0, at).trim();
    (current[key] ||= []).push(line.slice(at + 1).trim());
  }
  return sections;
}

function unquote(value) {
  const quoted = /^"(.*)"$/.exec(value) || /^'(.*)'$/.exec(value);
  return quoted ? quoted[1] : value;
}

// The NAME=VALUE lines of an environment file; comments start with # or ;.
function parseEnvironmentFile(text) {
  const env = {};
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (!line || line.startsWith('#') || line.startsWith(';')) continue;
    const at = line.indexOf('=');
    if (at < 1) throw new Error(`not an environment line: ${raw}`);
    env[line.slice(0, at).trim()] = unquote(line.slice(at + 1).trim());
  }
  return env;
}

// ExecStart's words after variable expansion, as systemd hands them to the executable.
function expandCommand(command, env) {
  const words = [];
  for (const word of command
    .replace(/^[-@:+!]+/, '')
    .split(/\s+/)
    .filter(Boolean)) {
    const lone = /^\$([A-Za-z_][A-Za-z0-9_]*)$/.exec(word);
    if (lone) words.push(...(env[lone[1]] || '').split(/\s+/).filter(Boolean));
    else words.push(word.replace(/\$\{([A-Za-z_][A-Za-z0-9_]*)\}/g, (_, name) => env[name] ?? ''));
  }
  return words;
}

// What the unit would run: {executable, args, env, workingDirectory, stateDirectory}, with
// `environmentFile` read in place of the unit's own and `mapPath` applied to every path.
function unitCommand(unitText, { environmentFile, overrides = {}, mapPath = (p) => p }) {
  const service = parseUnit(unitText).Service;
  const env = {};
  for (const assignment of service.Environment || []) {
    const at = assignment.indexOf('=');
    env[assignment.slice(0, at)] = unquote(assignment.slice(at + 1));
  }
  const [fileSetting] = service.EnvironmentFile || [];
  if (fileSetting) {
    const optional = fileSetting.startsWith('-');
    if (fs.existsSync(environmentFile))
      Object.assign(env, parseEnvironmentFile(fs.readFileSync(environmentFile, 'utf8')));
    else if (!optional) throw new Error(`${environmentFile} is missing`);
  }
  Object.assign(env, overrides);
  const [executable, ...args] = expandCommand(service.ExecStart[0], env).map(mapPath);
  return {
    executable,
    args,
    env,
    user: service.User?.[0],
    workingDirectory: mapPath(service.WorkingDirectory[0]),
    stateDirectory: mapPath(`/var/lib/${service.StateDirectory[0]}`),
  };
}

// Starts the service from its unit, with the state directory in a fresh temporary folder and
// listening on a free loopback port. Resolves with {url, command, log, stop}.
async function startFromUnit({ unitFile, environmentFile, executable }) {
  const stateRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvelo-unit-'));
  const mapPath = (p) => (p.startsWith('/usr/bin/') ? executable : p.replaceAll('/var/lib/', `${stateRoot}/var/lib/`));
  const command = unitCommand(fs.readFileSync(unitFile, 'utf8'), {
    environmentFile,
    // The one setting a test must change: the port in the file may be in use on this machine.
    overrides: { TARVELO_SERVICE_LISTEN: '127.0.0.1:0' },
    mapPath,
  });
  const configured = unitCommand(fs.readFileSync(unitFile, 'utf8'), { environmentFile });
  // The folders above the state directory are open to the service's user, as /var/lib is.
  fs.chmodSync(stateRoot, 0o755);
  fs.mkdirSync(command.stateDirectory, { recursive: true, mode: 0o755 });
  fs.chmodSync(command.stateDirectory, 0o700);
  // Like systemd with User=: an account without privileges owns the state directory.
  const asUser = process.getuid() === 0 ? { uid: 65534, gid: 65534 } : {};
  if (asUser.uid !== undefined) fs.chownSync(command.stateDirectory, asUser.uid, asUser.gid);
  const child = spawn(command.executable, command.args, {
    cwd: command.workingDirectory,
    env: { PATH: '/usr/bin:/bin', LANG: 'C.UTF-8', ...command.env },
    stdio: ['ignore', 'pipe', 'pipe'],
    ...asUser,
  });
  let log = '';
  child.stderr.on('data', (chunk) => (log += chunk));
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`the service did not listen in 20 s: ${log}`)), 20000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /listening on (\S+)/.exec(out);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the service exited with ${code}: ${log}`));
    });
    child.on('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
  });
  return {
    url,
    command,
    configured,
    log: () => log,
    async stop() {
      const ended = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
      child.kill('SIGTERM');
      const result = await ended;
      fs.rmSync(stateRoot, { recursive: true, force: true });
      return result;
    },
  };
}

module.exports = { parseUnit, parseEnvironmentFile, expandCommand, unitCommand, startFromUnit };
