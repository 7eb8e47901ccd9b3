// The pages import the build's generated config.js, which exists only inside the page store. Node
// tests start with `--import ./tests/js/support/config-hook.js`, which points that one import at
// page-config.js; every other module loads as it is.
import { register } from 'node:module';

register('./config-resolve.js', import.meta.url);
