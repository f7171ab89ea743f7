// Small helpers over dropped and pasted files: names, folders, extensions, and
// reading a file as a data URL.

export function extensionOf(name: string): string {
  return /\.([^./\\]+)$/.exec(name)?.[1]?.toLowerCase() ?? '';
}

export const fileNameOf = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? path;

export const folderOf = (path: string) => {
  const cut = path.replace(/[\\/][^\\/]*$/, '');
  return cut || (path.startsWith('/') ? '/' : path);
};

export function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(file);
  });
}
