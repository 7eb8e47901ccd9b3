// The packages' own files, checked without making the packages: the desktop entry, the systemd
// unit and its configuration file with the service of this build, and the maintainer scripts.
// tests/package/deb.test.js checks the packages themselves.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startFromUnit, unitCommand } = require('./support/unit');

const SOURCE_DIR = process.env.TARVELO_SOURCE_DIR || path.resolve(__dirname, '../..');
const SERVICE_BIN = process.env.TARVELO_SERVICE_BIN || path.join(SOURCE_DIR, 'build/service/tarvelo-service');
const PACKAGING = path.join(SOURCE_DIR, 'packaging');
const UNIT = path.join(PACKAGING, 'service/tarvelo-service.service');
const DEFAULTS = path.join(PACKAGING, 'service/tarvelo-service.default');
const VERSION = /project\(tarvelo VERSION ([0-9.]+)/.exec(
  fs.readFileSync(path.join(SOURCE_DIR, 'CMakeLists.txt'), 'utf8'),
)[1];

function temporaryDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvelo-package-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

test('the desktop entry is valid and starts the application by its name and icon', () => {
  const entry = path.join(PACKAGING, 'tarvelo.desktop');
  const result = spawnSync('desktop-file-validate', [entry], { encoding: 'utf8' });
  assert.equal(result.status, 0, result.stdout + result.stderr);
  assert.equal(result.stdout + result.stderr, '', 'no warnings or hints either');
  const text = fs.readFileSync(entry, 'utf8');
  for (const line of ['Name=Tarvelo School Management', 'Exec=tarvelo', 'Icon=tarvelo', 'Type=Application']) {
    assert.match(text, new RegExp(`^${line}$`, 'm'));
  }
});

test('systemd accepts the unit without a warning, and its hardening keeps the exposure low', (t) => {
  // verify wants the executable where ExecStart names it: point it at this build's service.
  const dir = temporaryDir(t);
  const unit = path.join(dir, 'tarvelo-service.service');
  fs.writeFileSync(unit, fs.readFileSync(UNIT, 'utf8').replaceAll('/usr/bin/tarvelo-service', SERVICE_BIN));
  const verify = spawnSync('systemd-analyze', ['verify', unit], { encoding: 'utf8' });
  assert.equal(verify.status, 0, verify.stderr);
  // systemd names unknown keys and values it cannot parse on stderr, and still exits with 0.
  assert.equal(verify.stderr, '');
  // The exposure score of systemd's own assessment, in tenths: 10 is fully confined, 100 open.
  const security = spawnSync('systemd-analyze', ['security', '--offline=yes', '--threshold=30', unit], {
    encoding: 'utf8',
  });
  assert.equal(security.status, 0, security.stdout + security.stderr);
});

test('the configuration file as shipped: SQLite in the state directory, loopback, no other flag', () => {
  const command = unitCommand(fs.readFileSync(UNIT, 'utf8'), { environmentFile: DEFAULTS });
  assert.equal(command.user, 'tarvelo-service');
  assert.equal(command.stateDirectory, '/var/lib/tarvelo-service');
  assert.equal(command.workingDirectory, '/var/lib/tarvelo-service');
  assert.equal(command.executable, '/usr/bin/tarvelo-service');
  assert.deepEqual(command.args, [
    '--db',
    'sqlite:/var/lib/tarvelo-service/tarvelo-service.db',
    '--listen',
    '127.0.0.1:8787',
  ]);
});

// Each row: what the configuration file says, and what the service must then do.
const CONFIGURATIONS = [
  { name: 'as shipped', file: null, latest: VERSION, database: 'tarvelo-service.db' },
  {
    name: 'without a database line: the unit default',
    file: 'TARVELO_SERVICE_OPTIONS=\n',
    latest: VERSION,
    database: 'tarvelo-service.db',
  },
  {
    name: 'several flags in the options, quoted',
    file: 'TARVELO_SERVICE_DB=sqlite:/var/lib/tarvelo-service/other.db\nTARVELO_SERVICE_OPTIONS="--latest-version 9.8.7 --threads 2"\n',
    latest: '9.8.7',
    database: 'other.db',
  },
];

for (const row of CONFIGURATIONS) {
  test(`the service runs from its unit and answers the version request: ${row.name}`, async (t) => {
    let environmentFile = DEFAULTS;
    if (row.file !== null) {
      environmentFile = path.join(temporaryDir(t), 'tarvelo-service');
      fs.writeFileSync(environmentFile, row.file);
    }
    const service = await startFromUnit({ unitFile: UNIT, environmentFile, executable: SERVICE_BIN });
    try {
      const response = await fetch(`${service.url}/updates/version.php?_=${Date.now()}`);
      assert.equal(response.status, 200, service.log());
      assert.equal((await response.json()).latest_version, row.latest);
      assert.ok(
        fs.existsSync(path.join(service.command.stateDirectory, row.database)),
        `the database is ${row.database} in the state directory`,
      );
    } finally {
      const ended = await service.stop();
      assert.equal(ended.code, 0, `the service ends cleanly on SIGTERM: ${service.log()}`);
    }
  });
}

// The maintainer scripts run against stand-ins for the system's tools, which only note their
// arguments; `getent` and `deb-systemd-helper was-enabled` answer as the row says.
const SCRIPT_RUNS = [
  {
    name: 'first install: the user is made and the service enabled',
    script: 'postinst',
    args: ['configure'],
    userExists: false,
    wasEnabled: true,
    calls: [
      'getent passwd tarvelo-service',
      'adduser --system --group --quiet --home /var/lib/tarvelo-service --no-create-home --gecos Tarvelo Pro web service tarvelo-service',
      'deb-systemd-helper unmask tarvelo-service.service',
      'deb-systemd-helper --quiet was-enabled tarvelo-service.service',
      'deb-systemd-helper enable tarvelo-service.service',
    ],
  },
  {
    name: 'upgrade of a service the administrator disabled: it stays disabled',
    script: 'postinst',
    args: ['configure', '1.1.6'],
    userExists: true,
    wasEnabled: false,
    calls: [
      'getent passwd tarvelo-service',
      'deb-systemd-helper unmask tarvelo-service.service',
      'deb-systemd-helper --quiet was-enabled tarvelo-service.service',
      'deb-systemd-helper update-state tarvelo-service.service',
    ],
  },
  { name: 'upgrade: prerm leaves the service running', script: 'prerm', args: ['upgrade', '1.1.8'], calls: [] },
  {
    name: 'removal: the unit is masked',
    script: 'postrm',
    args: ['remove'],
    calls: ['deb-systemd-helper mask tarvelo-service.service'],
  },
  {
    name: 'purge: the unit is forgotten, the database is kept',
    script: 'postrm',
    args: ['purge'],
    calls: ['deb-systemd-helper purge tarvelo-service.service', 'deb-systemd-helper unmask tarvelo-service.service'],
  },
];

for (const row of SCRIPT_RUNS) {
  test(`maintainer script ${row.script} ${row.args.join(' ')}: ${row.name}`, (t) => {
    const script = path.join(PACKAGING, 'service', row.script);
    execFileSync('sh', ['-n', script]);
    assert.ok(fs.statSync(script).mode & 0o111, `${row.script} is executable`);
    const dir = temporaryDir(t);
    const log = path.join(dir, 'calls.log');
    const stub = (name, body = '') =>
      fs.writeFileSync(path.join(dir, name), `#!/bin/sh\necho "${name} $*" >> '${log}'\n${body}`, { mode: 0o755 });
    stub('getent', `exit ${row.userExists ? 0 : 2}\n`);
    stub('adduser');
    stub('deb-systemd-helper', `[ "$2" = was-enabled ] && exit ${row.wasEnabled ? 0 : 1}\nexit 0\n`);
    stub('deb-systemd-invoke');
    stub('systemctl');
    const result = spawnSync('sh', [script, ...row.args], {
      env: { PATH: `${dir}:/usr/bin:/bin` },
      encoding: 'utf8',
    });
    assert.equal(result.status, 0, result.stderr);
    const calls = fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : [];
    // With systemd running, the scripts also reload it and start or stop the service.
    const systemdCalls = /^(systemctl|deb-systemd-invoke) /;
    assert.deepEqual(
      calls.filter((call) => !systemdCalls.test(call)),
      row.calls,
    );
  });
}
