// The Debian packages as made by scripts/build-debs.sh (scripts/test-debs.sh makes them and runs
// this file): unpacked into fresh folders, their files, control data and declared dependencies,
// lintian, the desktop entry, the host started from its installed path under Xvfb, and the
// service started from its installed unit.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const h = require('../host/support/harness');
const { startFromUnit } = require('./support/unit');

const SOURCE_DIR = h.SOURCE_DIR;
const DEB_DIR = process.env.TARVELO_DEB_DIR || path.join(SOURCE_DIR, 'build-deb/packages');
const VERSION = /project\(tarvelo VERSION ([0-9.]+)/.exec(
  fs.readFileSync(path.join(SOURCE_DIR, 'CMakeLists.txt'), 'utf8'),
)[1];
const ICON_SIZES = [16, 22, 24, 32, 48, 64, 128];

const FILES = {
  tarvelo: {
    'usr/bin/tarvelo': '-rwxr-xr-x',
    'usr/share/applications/tarvelo.desktop': '-rw-r--r--',
    ...Object.fromEntries(
      ICON_SIZES.map((size) => [`usr/share/icons/hicolor/${size}x${size}/apps/tarvelo.png`, '-rw-r--r--']),
    ),
    'usr/share/doc/tarvelo/copyright': '-rw-r--r--',
    'usr/share/doc/tarvelo/changelog.gz': '-rw-r--r--',
  },
  'tarvelo-service': {
    'usr/bin/tarvelo-service': '-rwxr-xr-x',
    'lib/systemd/system/tarvelo-service.service': '-rw-r--r--',
    // Only root reads it (systemd, before it starts the service): it may hold a database password.
    'etc/default/tarvelo-service': '-rw-------',
    'usr/share/doc/tarvelo-service/copyright': '-rw-r--r--',
    'usr/share/doc/tarvelo-service/changelog.gz': '-rw-r--r--',
  },
};

// What each package must pull in at run time, by package name (versions come from the libraries).
const DEPENDS = {
  tarvelo: ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'fonts-noto-color-emoji', 'libbrotli1'],
  'tarvelo-service': ['adduser', 'libsqlite3-0', /^libpqxx-/, 'libssl3'],
};

const packages = {};
const temporary = [];
let x;

function unpack(name) {
  const matches = fs.readdirSync(DEB_DIR).filter((file) => file.startsWith(`${name}_`) && file.endsWith('.deb'));
  assert.equal(matches.length, 1, `one ${name} package in ${DEB_DIR}: ${matches.join(', ')}`);
  const deb = path.join(DEB_DIR, matches[0]);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `tarvelo-deb-${name}-`));
  temporary.push(dir);
  // Open like / itself: the service runs from here as an unprivileged user.
  fs.chmodSync(dir, 0o755);
  const root = path.join(dir, 'root');
  const control = path.join(dir, 'control');
  execFileSync('dpkg-deb', ['-x', deb, root]);
  execFileSync('dpkg-deb', ['-e', deb, control]);
  const fields = {};
  for (const field of ['Package', 'Version', 'Architecture', 'Maintainer', 'Depends', 'Section', 'Description']) {
    fields[field] = execFileSync('dpkg-deb', ['-f', deb, field], { encoding: 'utf8' }).trim();
  }
  // Regular files with their modes and owners, as dpkg will install them.
  const listing = execFileSync('dpkg-deb', ['-c', deb], { encoding: 'utf8' })
    .split('\n')
    .filter((line) => line.startsWith('-'))
    .map((line) => {
      const [mode, owner, , , , file] = line.split(/\s+/);
      return { mode, owner, file: file.replace(/^\.\//, '') };
    });
  return { deb, root, control, fields, listing };
}

function dependencyNames(depends) {
  return depends.split(',').map((item) => item.trim().split(/\s/)[0]);
}

function pngSize(file) {
  const png = fs.readFileSync(file);
  assert.equal(png.readUInt32BE(0), 0x89504e47, `${file} is a PNG`);
  return [png.readUInt32BE(16), png.readUInt32BE(20)];
}

before(() => {
  for (const name of Object.keys(FILES)) packages[name] = unpack(name);
});

after(async () => {
  await h.cleanup();
  if (x) await x.stop();
  for (const dir of temporary) fs.rmSync(dir, { recursive: true, force: true });
});

for (const name of Object.keys(FILES)) {
  test(`${name}: exactly its files, owned by root, with Debian's modes`, () => {
    const { listing } = packages[name];
    assert.deepEqual(Object.fromEntries(listing.map(({ file, mode }) => [file, mode])), FILES[name]);
    for (const { file, owner } of listing) assert.equal(owner, 'root/root', file);
  });

  test(`${name}: control data of this release, and dependencies that Debian resolves`, () => {
    const { fields, deb } = packages[name];
    assert.equal(fields.Package, name);
    assert.equal(fields.Version, VERSION);
    assert.equal(fields.Architecture, execFileSync('dpkg', ['--print-architecture'], { encoding: 'utf8' }).trim());
    assert.match(fields.Maintainer, /^[^<>]+ <[^@\s<>]+@[^@\s<>]+>$/);
    const names = dependencyNames(fields.Depends);
    for (const wanted of DEPENDS[name]) {
      assert.ok(
        names.some((dependency) => (wanted instanceof RegExp ? wanted.test(dependency) : dependency === wanted)),
        `${name} depends on ${wanted}: ${fields.Depends}`,
      );
    }
    // apt resolves every dependency against the machine's package lists, without installing.
    const simulated = spawnSync('apt-get', ['install', '--simulate', '--no-install-recommends', deb], {
      encoding: 'utf8',
    });
    assert.equal(simulated.status, 0, simulated.stdout + simulated.stderr);
    assert.match(simulated.stdout, new RegExp(`^Inst ${name} `, 'm'));
  });

  test(`${name}: documentation of the release`, () => {
    const { root } = packages[name];
    const changelog = zlib.gunzipSync(fs.readFileSync(path.join(root, `usr/share/doc/${name}/changelog.gz`)));
    assert.match(changelog.toString(), new RegExp(`^tarvelo \\(${VERSION.replaceAll('.', '\\.')}\\) `));
    const copyright = fs.readFileSync(path.join(root, `usr/share/doc/${name}/copyright`), 'utf8');
    const works =
      name === 'tarvelo' ? ['jsPDF', 'html2canvas', 'Mukta', 'JSON for Modern C++'] : ['cpp-httplib', 'Mukta'];
    const listed = copyright.split('\n').filter((line) => line.startsWith('  - '));
    for (const work of works)
      assert.ok(
        listed.some((line) => line.startsWith(`  - ${work}`)),
        `${work} is listed`,
      );
  });
}

test('lintian finds no error in either package', (t) => {
  const debs = Object.values(packages).map((p) => p.deb);
  const result = spawnSync('lintian', ['--no-tag-display-limit', ...debs], { encoding: 'utf8' });
  const tags = result.stdout.split('\n').filter((line) => /^[EWIXP]: /.test(line));
  for (const tag of tags) t.diagnostic(tag);
  assert.deepEqual(
    tags.filter((line) => line.startsWith('E: ')),
    [],
  );
  // lintian exits 2 when it could not check at all.
  assert.notEqual(result.status, 2, result.stderr);
});

test('the installed desktop entry is valid, and its program and icon are installed', () => {
  const { root } = packages.tarvelo;
  const entry = path.join(root, 'usr/share/applications/tarvelo.desktop');
  const validated = spawnSync('desktop-file-validate', [entry], { encoding: 'utf8' });
  assert.equal(validated.status, 0, validated.stdout + validated.stderr);
  assert.equal(validated.stdout + validated.stderr, '');
  const text = fs.readFileSync(entry, 'utf8');
  const value = (key) => new RegExp(`^${key}=(.*)$`, 'm').exec(text)?.[1];
  assert.equal(value('Name'), 'Tarvelo School Management');
  // Exec names the program as found on PATH; it is installed in /usr/bin.
  assert.equal(value('Exec'), 'tarvelo');
  assert.ok(fs.statSync(path.join(root, 'usr/bin/tarvelo')).mode & 0o111);
  for (const size of ICON_SIZES) {
    const icon = path.join(root, `usr/share/icons/hicolor/${size}x${size}/apps/${value('Icon')}.png`);
    assert.deepEqual(pngSize(icon), [size, size], icon);
  }
});

test('the installed host starts from /usr/bin under Xvfb and shows its first page', async () => {
  const { root } = packages.tarvelo;
  x = await h.startDisplay();
  const app = await h.startHost(h.makeProfile(), x.display, {
    binary: path.join(root, 'usr/bin/tarvelo'),
    // The installed icons and desktop entry, as the system's data folders would hold them.
    env: { XDG_DATA_DIRS: `${path.join(root, 'usr/share')}:/usr/share` },
  });
  try {
    // A first run leads to the login page, where the administrator is set up.
    await h.waitFor(
      'the first page',
      async () => {
        const url = await app.session.url();
        return url === 'tarvelo://app/login.html' && app.session.execute(() => document.body.dataset.ready === 'true');
      },
      30000,
    );
    const config = await app.session.executeAsync(async () => {
      const { TARVELO_SERVICE_URL, APP_VERSION } = await import('/config.js');
      return { TARVELO_SERVICE_URL, APP_VERSION };
    });
    assert.equal(config.value.APP_VERSION, VERSION);
    assert.match(config.value.TARVELO_SERVICE_URL, /^https:\/\//, 'a release talks to the service over https');

    const [main] = await h.waitFor('the main window', async () => {
      const found = await h.windowsOf(x.display, app.pid);
      return found.length ? found : null;
    });
    assert.equal(main.title, 'Tarvelo School Management');
    // The desktop entry's StartupWMClass ties the window to the entry (and its icon) in docks.
    const wmClass = await h.run('xprop', ['-id', main.id, 'WM_CLASS'], { ...process.env, DISPLAY: x.display });
    const entry = fs.readFileSync(path.join(root, 'usr/share/applications/tarvelo.desktop'), 'utf8');
    const startupClass = /^StartupWMClass=(.*)$/m.exec(entry)[1];
    assert.match(wmClass, new RegExp(`"${startupClass}"\\s*$`), wmClass);
    // The window shows the installed icon, found by its name in the hicolor theme.
    const icon = await h.run('xprop', ['-id', main.id, '-notype', '_NET_WM_ICON'], {
      ...process.env,
      DISPLAY: x.display,
    });
    assert.match(icon, /_NET_WM_ICON\s*=\s*\S/, 'the window has an icon');
  } finally {
    await app.kill();
  }
});

test('the installed unit runs the installed service with the installed configuration', async (t) => {
  const { root } = packages['tarvelo-service'];
  const unitFile = path.join(root, 'lib/systemd/system/tarvelo-service.service');
  const executable = path.join(root, 'usr/bin/tarvelo-service');

  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvelo-unit-check-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const unit = path.join(dir, 'tarvelo-service.service');
  fs.writeFileSync(unit, fs.readFileSync(unitFile, 'utf8').replaceAll('/usr/bin/tarvelo-service', executable));
  const verify = spawnSync('systemd-analyze', ['verify', unit], { encoding: 'utf8' });
  assert.equal(verify.status, 0, verify.stderr);
  assert.equal(verify.stderr, '');

  const service = await startFromUnit({
    unitFile,
    environmentFile: path.join(root, 'etc/default/tarvelo-service'),
    executable,
  });
  try {
    assert.deepEqual(service.configured.args.slice(0, 2), [
      '--db',
      'sqlite:/var/lib/tarvelo-service/tarvelo-service.db',
    ]);
    const response = await fetch(`${service.url}/updates/version.php?_=${Date.now()}`);
    assert.equal(response.status, 200, service.log());
    assert.equal((await response.json()).latest_version, VERSION);
    assert.ok(fs.existsSync(path.join(service.command.stateDirectory, 'tarvelo-service.db')));
  } finally {
    assert.equal((await service.stop()).code, 0, service.log());
  }
});
