// Where releases come from: the update host serving the release manifest (the
// same origin the host's updater reads), and the file name of a manual download.
declare const __VZ_UPDATE_HOST__: string | undefined;

export const updateHostBase: string =
  typeof __VZ_UPDATE_HOST__ === 'string' && __VZ_UPDATE_HOST__
    ? __VZ_UPDATE_HOST__
    : 'https://updates.vellumora-vurevo.example';

/** The manifest's entry for this platform. */
export const manifestPlatformKey = 'linux-x86_64';

/** The release file a person downloads by hand: the Linux executable of that version. */
export function manualDownloadFileName(version: string): string {
  return `vellumora-vurevo_${version}_linux-x86_64`;
}
