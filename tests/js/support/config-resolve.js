// Resolve hook (see config-hook.js): web/config.js is the build's generated settings module.
const WEB_CONFIG = new URL('../../../web/config.js', import.meta.url).href;
const TEST_CONFIG = new URL('./page-config.js', import.meta.url).href;

export async function resolve(specifier, context, nextResolve) {
  if (context.parentURL && new URL(specifier, context.parentURL).href === WEB_CONFIG) {
    return { url: TEST_CONFIG, shortCircuit: true };
  }
  return nextResolve(specifier, context);
}
