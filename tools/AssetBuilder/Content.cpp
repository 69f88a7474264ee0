// Light-map baking and writing a scene pack from the tool's content.
#include "Content.h"
#include "ImageFiles.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace Assets
{
// Collects a pack's materials, images and objects in memory, bakes light maps from its lights, and
// writes everything out as a scene pack. Objects point to their parents, meshes to their materials
// and materials to their images by name, and these names are resolved only when needed.
// BakeLightMaps has to run before Write: it stores each baked image, appends a map entry to the
// material and sets the meshes' second texture coordinates, all of which Write then reads without
// changing the content.
MaterialSpec& CContent::AddMaterial(const std::string& name)
{
    // The vector may move its elements as it grows, so a reference returned earlier must not be
    // used after another material is added.
    m_Materials.push_back(MaterialSpec());
    m_Materials.back().name = name;
    return m_Materials.back();
}

const MaterialSpec* CContent::FindMaterial(const std::string& name) const
{
    for (const MaterialSpec& m : m_Materials)
        if (m.name == name)
            return &m;
    return nullptr;
}

const ImageFile* CContent::FindImage(const std::string& name) const
{
    auto it = m_Images.find(name);
    return it == m_Images.end() ? nullptr : &it->second;
}

SceneObject& CContent::AddObject(const std::string& name, const std::string& parent, const Matrix& local)
{
    // Each object has its own allocation, so references to it stay valid as more are added. The
    // parent name is not looked up here, so the parent may be added later.
    m_Objects.emplace_back(new SceneObject());
    SceneObject& o = *m_Objects.back();
    o.name = name;
    o.parent = parent;
    o.local = local;
    return o;
}

SceneObject* CContent::Find(const std::string& name)
{
    for (auto& o : m_Objects)
        if (o->name == name)
            return o.get();
    return nullptr;
}

const SceneObject* CContent::Find(const std::string& name) const
{
    for (auto& o : m_Objects)
        if (o->name == name)
            return o.get();
    return nullptr;
}

// Multiplies the local matrix by each ancestor's in turn, child on the left. A parent name that
// matches no object ends the chain as if it were the root, and the limit of 64 steps stops parents
// that form a loop.
Matrix CContent::World(const SceneObject& object) const
{
    Matrix m = object.local;
    const SceneObject* parent = object.parent.empty() ? nullptr : Find(object.parent);
    for (int depth = 0; parent && depth < 64; ++depth)
    {
        m = Multiply(m, parent->local);
        parent = parent->parent.empty() ? nullptr : Find(parent->parent);
    }
    return m;
}

// ---- Light maps ----

namespace
{
// One square block of the light map, lit for a single quad or for all the loose triangles of a
// mesh. Its place is filled in by the packing step.
struct Cell
{
    SceneObject* object;
    CMesh* mesh;
    int quad; // first vertex, or -1 for the mesh's loose triangles
    int size;
    int x = 0, y = 0;
};

// A quad of 2 m by 2 m has 4.0e6 mm^2 and gets 32 texels a side, or 62.5 mm per texel. Larger
// quads stop at 64, so their texels grow coarser.
int CellSize(float area)
{
    // Texels per side by the quad's area (mm^2): about one texel per 6 cm.
    if (area < 0.1e6f)
        return 8;
    if (area < 1.0e6f)
        return 16;
    if (area < 5.0e6f)
        return 32;
    return 64;
}
} // namespace

// Handles each light-mapped material separately: collect cells, pack them, light their texels,
// then point the vertices at them. Run it once, with all objects and lights in place, since each
// call appends another map entry to the material.
void CContent::BakeLightMaps(const ScenePack::ColorValue& ambient)
{
    std::vector<const SceneObject*> lights;
    for (auto& o : m_Objects)
        if (o->kind == SceneObject::PointLight || o->kind == SceneObject::DirectionalLight)
            lights.push_back(o.get());

    for (MaterialSpec& material : m_Materials)
    {
        if (!material.lightMapped)
            continue;
        std::vector<Cell> cells;
        for (auto& o : m_Objects)
            for (CMesh& mesh : o->meshes)
            {
                if (mesh.Material() != material.name)
                    continue;
                const Matrix world = World(*o);
                for (int q : mesh.Quads())
                {
                    const auto& v = mesh.Vertices();
                    // A quad is four consecutive vertices starting at q, with q + 1 and q + 3 next
                    // to the first corner. The area is measured in world space, so scaling in the
                    // object's matrices counts.
                    const Vec3 a = TransformPoint(v[size_t(q)].p, world), b = TransformPoint(v[size_t(q + 1)].p, world),
                               d = TransformPoint(v[size_t(q + 3)].p, world);
                    cells.push_back({o.get(), &mesh, q, CellSize(Length(Cross(b - a, d - a)))});
                }
                // Vertices beyond four per quad belong to loose triangles, which get one small
                // block per mesh.
                if (mesh.Vertices().size() > mesh.Quads().size() * 4)
                    cells.push_back({o.get(), &mesh, -1, 4});
            }
        if (cells.empty())
            continue;
        // Shelf packing, tallest first; the order is stable so that the
        // same content packs the same way.
        std::vector<size_t> order(cells.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Cell sizes are powers of two from 4 to 64, so in falling order each cell starts at a
        // multiple of 4. No 4x4 DXT1 block is then shared by two cells, which would mix their
        // colours.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cells[a].size > cells[b].size; });
        const int width = 512;
        int x = 0, y = 0, shelf = 0;
        for (size_t i : order)
        {
            Cell& c = cells[i];
            // A cell that ends exactly at 512 still fits: eight cells of 64 fill a shelf, and a
            // ninth starts at x 0, y 64.
            if (x + c.size > width)
            {
                x = 0;
                y += shelf;
                shelf = 0;
            }
            c.x = x;
            c.y = y;
            x += c.size;
            shelf = std::max(shelf, c.size);
        }
        int height = 4;
        // Doubling keeps the height a power of two: shelves of 64 and 32 need 96 rows and get 128.
        while (height < y + shelf)
            height *= 2;
        CImage map(width, height);
        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px)
                map.At(px, py) = {ambient.r, ambient.g, ambient.b, 1};

        auto irradiance = [&](Vec3 p, Vec3 n) {
            Rgba sum = {ambient.r, ambient.g, ambient.b, 1};
            for (const SceneObject* light : lights)
            {
                const Matrix lw = World(*light);
                Vec3 toLight;
                float level = 1;
                // A directional light's direction comes from the third row of its world matrix,
                // taken as pointing towards the light, so its position has no effect.
                if (light->kind == SceneObject::DirectionalLight)
                    toLight = Normalize(Vec3{lw[8], lw[9], lw[10]});
                else
                {
                    const Vec3 d = Vec3{lw[12], lw[13], lw[14]} - p;
                    const float dist = Length(d);
                    if (dist > light->range)
                        continue;
                    // The lower bound of 1 avoids a division by zero when the point lies on the
                    // light.
                    toLight = d * (1.0f / std::max(dist, 1.0f));
                    // Inverse-square falloff, capped at 1. With attenQuad 0.000001, a point 2000
                    // mm away gets 1 / 4 = 0.25.
                    level = std::min(1.0f, 1.0f / (light->attenQuad * dist * dist));
                }
                const float lambert = std::max(0.0f, Dot(n, toLight));
                sum.r += light->color.r * level * lambert;
                sum.g += light->color.g * level * lambert;
                sum.b += light->color.b * level * lambert;
            }
            // Light maps hold 0..1; the brightest spots saturate softly.
            auto tone = [](float v) { return v / (1.0f + 0.35f * v); };
            // The curve turns 0.5 into about 0.43 and 1 into about 0.74; a sum of about 1.54 comes
            // out as 1.
            return Rgba{tone(sum.r), tone(sum.g), tone(sum.b), 1};
        };

        for (Cell& c : cells)
        {
            auto& verts = c.mesh->Vertices();
            const Matrix world = World(*c.object);
            if (c.quad < 0)
            {
                // Loose triangles share one texel block lit at their centre.
                Vec3 centre{}, normal{};
                size_t count = 0;
                std::set<int> inQuads;
                for (int q : c.mesh->Quads())
                    for (int k = 0; k < 4; ++k)
                        inQuads.insert(q + k);
                // Averages the vertices that no quad owns. The cell exists only if there is at
                // least one, so count is not zero below.
                for (size_t i = 0; i < verts.size(); ++i)
                    if (!inQuads.count(int(i)))
                    {
                        centre = centre + TransformPoint(verts[i].p, world);
                        normal = normal + TransformNormal(verts[i].n, world);
                        ++count;
                    }
                centre = centre * (1.0f / float(count));
                // Normals facing opposite ways can cancel out, and a zero vector has no direction,
                // so the z axis stands in.
                normal = Length(normal) > 0 ? Normalize(normal) : Vec3{0, 0, 1};
                const Rgba value = irradiance(centre + normal * 10.0f, normal);
                for (int py = 0; py < c.size; ++py)
                    for (int px = 0; px < c.size; ++px)
                        map.At(c.x + px, c.y + py) = value;
                for (size_t i = 0; i < verts.size(); ++i)
                    if (!inQuads.count(int(i)))
                    {
                        // All loose vertices share the block's middle, two texels from its edges,
                        // so bilinear filtering at full size stays inside the block.
                        verts[i].u1 = (c.x + c.size * 0.5f) / width;
                        verts[i].v1 = (c.y + c.size * 0.5f) / height;
                    }
                continue;
            }
            const Vec3 p0 = TransformPoint(verts[size_t(c.quad)].p, world);
            const Vec3 p1 = TransformPoint(verts[size_t(c.quad + 1)].p, world);
            const Vec3 p3 = TransformPoint(verts[size_t(c.quad + 3)].p, world);
            // The quad is taken as a flat parallelogram: one normal serves all of it, and the
            // fourth corner's position is not read.
            const Vec3 n = TransformNormal(verts[size_t(c.quad)].n, world);
            const int inner = c.size - 2; // one texel of border against bleeding
            for (int py = 0; py < c.size; ++py)
                for (int px = 0; px < c.size; ++px)
                {
                    // For a cell of 8, inner is 6: texel 1 samples at 0.5 / 6 and texel 6 at 5.5 /
                    // 6, while border texels 0 and 7 clamp to 0 and 1 and so repeat the lighting
                    // at the quad's edge.
                    const float a = Clamp01((px - 1 + 0.5f) / inner), b = Clamp01((py - 1 + 0.5f) / inner);
                    const Vec3 p = p0 + (p1 - p0) * a + (p3 - p0) * b;
                    map.At(c.x + px, c.y + py) = irradiance(p + n * 10.0f, n);
                }
            // The coordinates span only the inner texels: a cell of 8 at x 0 runs from 1/512 to
            // 7/512.
            const float u0 = float(c.x + 1) / width, u1 = float(c.x + 1 + inner) / width;
            const float v0 = float(c.y + 1) / height, v1 = float(c.y + 1 + inner) / height;
            const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
            for (int k = 0; k < 4; ++k)
            {
                verts[size_t(c.quad + k)].u1 = us[k];
                verts[size_t(c.quad + k)].v1 = vs[k];
            }
        }
        const std::string name = material.name + "_light.dds";
        AddImage(name, {MakeDds(map, DdsFormat::Dxt1), width, height});
        // Channel 1 selects the second texture set filled in above. Write finds the image by this
        // same name.
        material.maps.push_back({"Light", {name}, 1, 40});
    }
}

// ---- Writing ----

bool CContent::Write(const std::string& path, std::string* bytes) const
{
    using namespace ScenePack;
    CScenePackWriter w;
    // Only the images some material uses, in the order materials name them.
    std::vector<std::string> used;
    // The set drops repeats while the vector keeps the order of first use.
    std::set<std::string> seen;
    for (const MaterialSpec& m : m_Materials)
        for (const MapSpec& map : m.maps)
            for (const std::string& image : map.images)
                if (seen.insert(image).second)
                    used.push_back(image);
    for (const std::string& name : used)
    {
        const ImageFile* image = FindImage(name);
        if (!image)
        {
            std::fprintf(stderr, "AssetBuilder: no image %s\n", name.c_str());
            // Stops before anything reaches the disk. Getting past this loop also means that every
            // image lookup below succeeds.
            return false;
        }
        w.AddTextureImage(name, image->bytes);
    }
    for (const MaterialSpec& m : m_Materials)
    {
        Material& record = w.AddMaterial(m.name, m.diffuse, m.ambient, m.specular, m.emissive, m.power, m.twoSided);
        if (m.alphaRef)
            record.set_alpharef(m.alphaRef);
        for (const MapSpec& map : m.maps)
        {
            TextureMap& t = w.AddTextureMap(record, map.type, map.channel, map.addressModes, map.images);
            // The recorded size is that of the map's first image, so each map must name at least
            // one.
            const ImageFile* image = FindImage(map.images.front());
            t.set_width(image->width);
            t.set_height(image->height);
        }
    }
    // Objects without a parent are attached to the pack's root by name.
    auto parentOf = [](const SceneObject& o) { return o.parent.empty() ? std::string("Scene Root") : o.parent; };
    auto addFrames = [](ObjectProperties& props, const SceneObject& o) {
        for (const auto& key : o.keys)
            CScenePackWriter::AddMatrixFrame(props, key.first, key.second);
        // An end time of 0 leaves the time range unset, even if the object has keys.
        if (o.animTimeEnd)
        {
            props.set_animtimestart(0);
            props.set_animtimeend(o.animTimeEnd);
        }
    };
    auto addMeshes = [&w](MeshFrame& frame, const std::vector<CMesh>& meshes, bool withIndices) {
        for (const CMesh& mesh : meshes)
        {
            Mesh& record = w.AddMesh(frame, mesh.Material(), WriteVertices(mesh),
                                     withIndices ? mesh.Indices() : std::vector<uint16_t>());
            for (size_t slot = 0; slot < mesh.Bones().size(); ++slot)
                w.AddBone(record, mesh.Bones()[slot], int(slot));
        }
    };
    for (const auto& o : m_Objects)
    {
        if (o->kind != SceneObject::Geom)
            continue;
        GeomObject& g = w.AddGeomObject(o->name, parentOf(*o), o->local);
        addFrames(*g.mutable_object(), *o);
        // An object without meshes is written as a bare frame, and its later vertex frames, if
        // any, are ignored.
        if (!o->meshes.empty())
        {
            addMeshes(w.AddMeshFrame(g, 0), o->meshes, true);
            // Later vertex frames carry positions and normals only: their
            // triangles are those of the first frame.
            for (const auto& frame : o->meshFrames)
                addMeshes(w.AddMeshFrame(g, frame.first), frame.second, false);
        }
    }
    for (const auto& o : m_Objects)
    {
        if (o->kind != SceneObject::PointLight && o->kind != SceneObject::DirectionalLight)
            continue;
        const ColorValue black = {0, 0, 0, 1};
        Light& l = w.AddLight(o->name, parentOf(*o),
                              o->kind == SceneObject::PointLight ? Light::POINT : Light::DIRECTIONAL, o->color,
                              o->color, black, o->local);
        // Only the quadratic term is used, matching the falloff in BakeLightMaps.
        if (o->kind == SceneObject::PointLight)
        {
            l.set_range(o->range);
            l.set_attenconst(0);
            l.set_attenlinear(0);
            l.set_attenquad(o->attenQuad);
        }
    }
    for (const auto& o : m_Objects)
        if (o->kind == SceneObject::CameraObject)
            w.AddCamera(o->name, parentOf(*o), o->local, o->projection);
    w.SetAmbient({1, 1, 1, 1}, {});
    std::string out;
    if (!w.Serialize(out))
        return false;
    // The caller gets the bytes before the file is written, so they are filled in even if writing
    // fails.
    if (bytes)
        *bytes = out;
    return WriteBytes(path, out);
}
} // namespace Assets
