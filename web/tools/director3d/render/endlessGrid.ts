// The editor's floor grid: a square that follows the camera over the floor,
// with cell and section lines computed per pixel from world coordinates and
// faded out with distance, so it never shows an edge.
import { Color, DoubleSide, Mesh, PlaneGeometry, ShaderMaterial } from 'three';

export interface GridLook {
  cellSize: number;
  cellThickness: number;
  sectionSize: number;
  sectionThickness: number;
  fadeDistance: number;
  fadeStrength: number;
  cellColor: string;
  sectionColor: string;
}

const vertexShader = /* glsl */ `
uniform float fadeDistance;
varying vec3 worldPosition;
void main() {
  vec3 p = position.xzy * fadeDistance * 2.0;
  p.x += cameraPosition.x;
  p.z += cameraPosition.z;
  worldPosition = p;
  gl_Position = projectionMatrix * viewMatrix * vec4(p, 1.0);
}`;

const fragmentShader = /* glsl */ `
uniform float cellSize;
uniform float cellThickness;
uniform float sectionSize;
uniform float sectionThickness;
uniform float fadeDistance;
uniform float fadeStrength;
uniform vec3 cellColor;
uniform vec3 sectionColor;
varying vec3 worldPosition;
float lines(float size, float thickness) {
  vec2 r = worldPosition.xz / size;
  vec2 g = abs(fract(r - 0.5) - 0.5) / fwidth(r);
  return 1.0 - min(min(g.x, g.y) + 1.0 - thickness, 1.0);
}
void main() {
  float cell = lines(cellSize, cellThickness);
  float section = lines(sectionSize, sectionThickness);
  float fade = pow(1.0 - min(distance(cameraPosition.xz, worldPosition.xz) / fadeDistance, 1.0), fadeStrength);
  float alpha = max(cell * 0.75, section) * fade;
  if (alpha <= 0.0) discard;
  gl_FragColor = vec4(mix(cellColor, sectionColor, section), alpha);
}`;

export function createEndlessGrid(look: GridLook): Mesh<PlaneGeometry, ShaderMaterial> {
  const material = new ShaderMaterial({
    uniforms: {
      cellSize: { value: look.cellSize },
      cellThickness: { value: look.cellThickness },
      sectionSize: { value: look.sectionSize },
      sectionThickness: { value: look.sectionThickness },
      fadeDistance: { value: look.fadeDistance },
      fadeStrength: { value: look.fadeStrength },
      cellColor: { value: new Color(look.cellColor) },
      sectionColor: { value: new Color(look.sectionColor) },
    },
    vertexShader,
    fragmentShader,
    transparent: true,
    depthWrite: false,
    side: DoubleSide,
  });
  const grid = new Mesh(new PlaneGeometry(1, 1), material);
  grid.frustumCulled = false;
  grid.renderOrder = -1;
  grid.raycast = () => undefined;
  return grid;
}

export function recolorGrid(grid: Mesh<PlaneGeometry, ShaderMaterial>, cellColor: string, sectionColor: string): void {
  (grid.material.uniforms.cellColor!.value as Color).set(cellColor);
  (grid.material.uniforms.sectionColor!.value as Color).set(sectionColor);
}
