import { fetchUrl } from '../../shell/host';

// The figure models' bytes, fetched once when the page starts so that the
// first preview or editor only has to parse them; three itself loads later.
export const figureModelUrls = {
  female: '/assets/director3d/XB_TPose.glb',
  male: '/assets/director3d/YB_TPose.glb',
} as const;

export type FigureModel = keyof typeof figureModelUrls;

const requests = new Map<FigureModel, Promise<ArrayBuffer>>();

function fetchBytes(model: FigureModel): Promise<ArrayBuffer> {
  // Started inside a promise so a page without fetch fails as a value, not at the call.
  const request = Promise.resolve().then(() => fetchUrl(figureModelUrls[model])).then((response) => {
    if (!response.ok) throw new Error(`figure model ${figureModelUrls[model]}: HTTP ${response.status}`);
    return response.arrayBuffer();
  });
  // A failed fetch is tried again by the next caller.
  request.catch(() => requests.delete(model));
  return request;
}

export function figureModelBytes(model: FigureModel): Promise<ArrayBuffer> {
  let request = requests.get(model);
  if (!request) {
    request = fetchBytes(model);
    requests.set(model, request);
  }
  return request;
}

/** Starts both downloads; called once at start-up. */
export function prefetchFigureModels(): void {
  for (const model of Object.keys(figureModelUrls) as FigureModel[]) void figureModelBytes(model).catch(() => undefined);
}

/** The model a shape is drawn with: male for "male", the female model for anything else. */
export const figureModelOf = (shape: string): FigureModel => (shape === 'male' ? 'male' : 'female');
